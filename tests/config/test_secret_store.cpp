// Against the real desktop secret service (gnome-keyring in the private D-Bus
// session of scripts/ctest_in_session.sh). The entries use a schema of their
// own and the in-memory session collection, so even a run inside a desktop
// session neither touches the product's entries nor writes a keyring file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/config/secret_store.h"
#include "app/config/settings.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

constexpr char kTestSchema[] = "org.talvek.zuzav.test.ApiKey";

// scripts/ctest_in_session.sh (the README's test command and CI) starts a
// secret service and sets TZ_REQUIRE_SECRET_SERVICE=1: there a missing one is
// a failure. Elsewhere these tests skip, saying why.
bool secret_service_required() {
    const char* value = std::getenv("TZ_REQUIRE_SECRET_SERVICE");
    return value && std::string(value) == "1";
}

class RealSecretService : public ::testing::Test {
protected:
    void SetUp() override {
        std::string problem;
        try {
            clear();
            store_.store("probe", "probe-value");
            const bool found = store_.lookup("probe") == "probe-value";
            store_.remove("probe");
            if (!found) problem = "the secret service does not return what it stored";
        } catch (const SecretStoreError& e) {
            problem = std::string("no usable secret service: ") + e.what();
        }
        if (problem.empty()) return;
        if (secret_service_required()) {
            FAIL() << problem << " (required: TZ_REQUIRE_SECRET_SERVICE=1)";
        }
        GTEST_SKIP() << problem
                     << "; the credential-store tests are skipped (they run in the private session of "
                        "scripts/ctest_in_session.sh)";
    }
    void TearDown() override {
        try {
            clear();
        } catch (const SecretStoreError&) {
        }
    }
    void clear() {
        for (const auto& name : store_.names()) store_.remove(name);
    }
    std::vector<std::string> sorted_names() {
        auto names = store_.names();
        std::sort(names.begin(), names.end());
        return names;
    }

    LibsecretStore store_{kTestSchema, SecretCollection::Session};
};

TEST_F(RealSecretService, StoreLookupReplaceListRemove) {
    const std::string unusual = "k\xc3\xa9y \"with\" quotes; and = signs\n";
    store_.store("hibp", "first");
    store_.store("linkedin_cookie", unusual);
    EXPECT_EQ(store_.lookup("hibp"), "first");
    EXPECT_EQ(store_.lookup("linkedin_cookie"), unusual);
    EXPECT_EQ(sorted_names(), (std::vector<std::string>{"hibp", "linkedin_cookie"}));

    store_.store("hibp", "second");  // replaces, no second entry
    EXPECT_EQ(store_.lookup("hibp"), "second");
    EXPECT_EQ(sorted_names(), (std::vector<std::string>{"hibp", "linkedin_cookie"}));

    store_.remove("hibp");
    store_.remove("hibp");  // nothing left to remove is fine
    EXPECT_EQ(store_.lookup("hibp"), std::nullopt);
    EXPECT_EQ(sorted_names(), std::vector<std::string>{"linkedin_cookie"});
    EXPECT_EQ(store_.lookup("never_stored"), std::nullopt);
}

TEST_F(RealSecretService, SchemasKeepTheirEntriesApart) {
    store_.store("hibp", "mine");
    LibsecretStore other("org.talvek.zuzav.test.Other", SecretCollection::Session);
    EXPECT_EQ(other.lookup("hibp"), std::nullopt);
    EXPECT_TRUE(other.names().empty());
    other.remove("hibp");
    EXPECT_EQ(store_.lookup("hibp"), "mine");
}

TEST_F(RealSecretService, SettingsKeepCredentialsOutOfTheFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("settings.json").toStdString();
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"api_keys": {"hibp": "clear-hibp"}})");
    }
    auto store = std::make_shared<LibsecretStore>(kTestSchema, SecretCollection::Session);
    {
        SettingsManager m(path, store);
        EXPECT_EQ(test::read_file(path).find("clear-hibp"), std::string::npos);
        ASSERT_TRUE(m.set_github_token("ghp_real"));
        EXPECT_EQ(test::read_file(path).find("ghp_real"), std::string::npos);
    }
    EXPECT_EQ(store_.lookup("hibp"), "clear-hibp");

    SettingsManager later(path, store);
    EXPECT_EQ(later.get_api_key("HIBP"), "clear-hibp");
    EXPECT_EQ(later.get_github_token(), "ghp_real");
    ASSERT_TRUE(later.save_settings(AppSettings{}));
    EXPECT_TRUE(store_.names().empty());
}

}  // namespace
}  // namespace tz
