#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <string>
#include <thread>

#include "app/config/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using test::LogCapture;

// A secret service that cannot be reached.
class UnreachableStore : public SecretStore {
public:
    void store(const std::string&, const std::string&) override { fail(); }
    std::optional<std::string> lookup(const std::string&) override { fail(); }
    void remove(const std::string&) override { fail(); }
    std::vector<std::string> names() override { fail(); }

private:
    [[noreturn]] static void fail() { throw SecretStoreError("Cannot autolaunch D-Bus"); }
};

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string path() const { return dir_.filePath("settings.json").toStdString(); }
    void write(const std::string& text) const {
        QFile f(QString::fromStdString(path()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    std::string read() const { return test::read_file(path()); }
    bool exists() const { return QFile::exists(QString::fromStdString(path())); }
    SettingsManager manager(std::shared_ptr<SecretStore> store = nullptr) {
        return SettingsManager(path(), store ? std::move(store) : store_);
    }
    // No log line holds any of the given secret values.
    void expect_not_logged(const LogCapture& log, std::initializer_list<const char*> secrets) const {
        for (const auto& message : log.messages())
            for (const char* secret : secrets) EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }

    QTemporaryDir dir_;
    std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
};

TEST_F(SettingsFile, NoFileGivesDefaultsAndWritesNothing) {
    LogCapture log;
    SettingsManager m = manager();
    EXPECT_EQ(m.get_settings(), AppSettings{});
    EXPECT_FALSE(exists());
    EXPECT_TRUE(log.messages(LogLevel::Warning).empty());
}

TEST_F(SettingsFile, FileTextByteForByte) {
    SettingsManager m = manager();
    AppSettings s;
    s.connect_timeout = 30;  // a whole number is still written as a real
    s.read_timeout = 2.5;
    s.max_concurrent_tasks = 16;
    s.http_proxy = "http://proxy.example:3128";
    s.block_private_ips = false;
    s.api_keys["hibp"] = "k-never-in-the-file";
    s.theme = "n\xc3\xa9on \xf0\x9f\x9b\xa1";  // "néon 🛡"
    ASSERT_TRUE(m.save_settings(s));
    EXPECT_EQ(read(), std::string("{\n"
                                  "  \"connect_timeout\": 30.0,\n"
                                  "  \"read_timeout\": 2.5,\n"
                                  "  \"max_concurrent_tasks\": 16,\n"
                                  "  \"user_agent\": \"") +
                          DEFAULT_USER_AGENT +
                          "\",\n"
                          "  \"custom_dns_server\": null,\n"
                          "  \"http_proxy\": \"http://proxy.example:3128\",\n"
                          "  \"verify_tls\": true,\n"
                          "  \"block_private_ips\": false,\n"
                          "  \"enable_passive_subdomains\": true,\n"
                          "  \"enable_crtsh\": true,\n"
                          "  \"enable_username_search\": true,\n"
                          "  \"api_keys\": {},\n"
                          "  \"theme\": \"n\\u00e9on \\ud83d\\udee1\",\n"
                          "  \"confirm_on_delete\": true,\n"
                          "  \"auto_save_findings\": true\n"
                          "}");
    // What was written reads back as it was saved.
    EXPECT_EQ(manager().get_settings(), s);
}

TEST_F(SettingsFile, AcceptedValues) {
    struct Case {
        const char* file;
        void (*expect)(const AppSettings&);
    };
    const Case cases[] = {
        {R"({})", [](const AppSettings& s) { EXPECT_EQ(s, AppSettings{}); }},
        {R"({"connect_timeout": 30, "read_timeout": 120})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.connect_timeout, 30.0);
             EXPECT_EQ(s.read_timeout, 120.0);
         }},
        {R"({"connect_timeout": 2.0, "max_concurrent_tasks": 1})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.connect_timeout, 2.0);
             EXPECT_EQ(s.max_concurrent_tasks, 1);
         }},
        {R"({"connect_timeout": 60.0, "max_concurrent_tasks": 16, "read_timeout": 2})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.connect_timeout, 60.0);
             EXPECT_EQ(s.max_concurrent_tasks, 16);
         }},
        {R"({"custom_dns_server": "9.9.9.9", "http_proxy": null, "verify_tls": false, "theme": "light"})",
         [](const AppSettings& s) {
             EXPECT_EQ(s.custom_dns_server, "9.9.9.9");
             EXPECT_EQ(s.http_proxy, std::nullopt);
             EXPECT_FALSE(s.verify_tls);
             EXPECT_EQ(s.theme, "light");
         }},
        {R"({"legacy_option": [1, 2], "auto_save_findings": false})",
         [](const AppSettings& s) { EXPECT_FALSE(s.auto_save_findings); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        write(c.file);
        c.expect(manager().get_settings());
        EXPECT_TRUE(log.messages(LogLevel::Warning).empty());
    }
}

TEST_F(SettingsFile, OneBadFieldFailsTheWholeFile) {
    // Every file also sets a valid theme, which must not survive.
    const char* cases[] = {
        R"({"theme": "x", "max_concurrent_tasks": 17})",
        R"({"theme": "x", "max_concurrent_tasks": 0})",
        R"({"theme": "x", "max_concurrent_tasks": 4.0})",
        R"({"theme": "x", "max_concurrent_tasks": "4"})",
        R"({"theme": "x", "max_concurrent_tasks": true})",
        R"({"theme": "x", "max_concurrent_tasks": 18446744073709551615})",
        R"({"theme": "x", "max_concurrent_tasks": -9223372036854775807})",
        R"({"theme": "x", "connect_timeout": 1.5})",
        R"({"theme": "x", "connect_timeout": 60.0001})",
        R"({"theme": "x", "read_timeout": 121})",
        R"({"theme": "x", "connect_timeout": "10"})",
        R"({"theme": "x", "connect_timeout": false})",
        R"({"theme": "x", "verify_tls": []})",
        R"({"theme": "x", "verify_tls": 1})",
        R"({"theme": "x", "verify_tls": "true"})",
        R"({"theme": "x", "user_agent": null})",
        R"({"theme": "x", "custom_dns_server": 53})",
        R"({"theme": "x", "api_keys": []})",
        R"({"theme": "x", "api_keys": null})",
        R"({"theme": "x", "api_keys": {"hibp": 5}})",
        R"({"theme": 7})",
        R"({"theme": "x", )",
        R"(["theme", "x"])",
        "",
        "\xff\xfe{}",
    };
    store_->store("hibp", "protected-key");
    for (const char* file : cases) {
        SCOPED_TRACE(file);
        LogCapture log;
        write(file);
        AppSettings expected;
        expected.api_keys["hibp"] = "protected-key";  // protected entries still load
        EXPECT_EQ(manager().get_settings(), expected);
        const auto warnings = log.messages(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("Failed to parse settings file (" + path() + "), using defaults: ", 0),
                  0u)
            << warnings[0];
        EXPECT_EQ(read(), file);  // not rewritten
    }
}

TEST_F(SettingsFile, ParseWarningNamesTheFieldAndBounds) {
    LogCapture log;
    write(R"({"max_concurrent_tasks": 17})");
    manager();
    EXPECT_EQ(log.messages(LogLevel::Warning),
              std::vector<std::string>{
                  "Failed to parse settings file (" + path() +
                  "), using defaults: max_concurrent_tasks: must be between 1 and 16 (got 17)"});
}

TEST_F(SettingsFile, ParseWarningQuotesNoClearKeyOfABrokenFile) {
    // An older file with keys in clear, cut short or holding a stray control
    // character inside a key: the parser's message must not carry the text.
    const char* cases[] = {
        R"({"api_keys": {"hibp": "clear-hibp-0123456789)",
        "{\"api_keys\": {\"hibp\": \"clear-hibp-\x01-0123456789\"}}",
        R"({"api_keys": {"hibp": clear-hibp-0123456789}})",
    };
    for (const char* file : cases) {
        SCOPED_TRACE(file);
        LogCapture log;
        write(file);
        EXPECT_EQ(manager().get_api_key("hibp"), std::nullopt);
        ASSERT_EQ(log.messages(LogLevel::Warning).size(), 1u);
        expect_not_logged(log, {"clear-hibp", "0123456789"});
    }
}

TEST_F(SettingsFile, UnknownKeysDropAtTheNextSave) {
    write(R"({"theme": "light", "legacy_option": {"a": 1}})");
    SettingsManager m = manager();
    EXPECT_EQ(read(), R"({"theme": "light", "legacy_option": {"a": 1}})");  // loading keeps the file
    ASSERT_TRUE(m.save_settings(m.get_settings()));
    const json saved = parse_json(read());
    EXPECT_FALSE(saved.contains("legacy_option"));
    EXPECT_EQ(saved["theme"], "light");
    EXPECT_EQ(saved.size(), 15u);
}

TEST_F(SettingsFile, ClearKeysMoveToProtectedStorageAtLoad) {
    LogCapture log;
    write(R"({"theme": "light", "api_keys": {"hibp": "clear-hibp", "github_token": "clear-token"}})");
    store_->store("github_token", "protected-token");

    SettingsManager m = manager();
    // Available at once; for a name in both places the protected entry wins.
    EXPECT_EQ(m.get_api_key("hibp"), "clear-hibp");
    EXPECT_EQ(m.get_github_token(), "protected-token");
    EXPECT_EQ(store_->lookup("hibp"), "clear-hibp");
    EXPECT_EQ(store_->lookup("github_token"), "protected-token");

    // The file was rewritten at load without them, the rest kept.
    const std::string text = read();
    EXPECT_EQ(text.find("clear-"), std::string::npos) << text;
    const json saved = parse_json(text);
    EXPECT_EQ(saved["api_keys"], json::object());
    EXPECT_EQ(saved["theme"], "light");
    expect_not_logged(log, {"clear-hibp", "clear-token", "protected-token"});

    // A later process finds them in protected storage.
    SettingsManager later = manager();
    EXPECT_EQ(later.get_api_key("hibp"), "clear-hibp");
    EXPECT_EQ(later.get_settings().theme, "light");
}

TEST_F(SettingsFile, WithoutProtectedStorageKeysStayInMemoryOnly) {
    LogCapture log;
    const std::string old_file = R"({"theme": "light", "api_keys": {"hibp": "clear-hibp"}})";
    write(old_file);
    SettingsManager m = manager(std::make_shared<UnreachableStore>());
    EXPECT_EQ(m.get_api_key("hibp"), "clear-hibp");
    EXPECT_EQ(read(), old_file);  // nothing safe to move them to: the file is left as it was

    // A save never writes them: the file loses them and the save reports failure.
    EXPECT_FALSE(m.set_api_key("github_token", "new-token"));
    EXPECT_EQ(m.get_api_key("github_token"), "new-token");
    EXPECT_EQ(m.get_api_key("hibp"), "clear-hibp");
    const json saved = parse_json(read());
    EXPECT_EQ(saved["api_keys"], json::object());
    EXPECT_EQ(saved["theme"], "light");
    EXPECT_TRUE(log.contains("Failed to save settings: Cannot autolaunch D-Bus"));
    expect_not_logged(log, {"clear-hibp", "new-token"});
}

TEST_F(SettingsFile, ApiKeyNamesAreCaseInsensitiveAndValuesStripped) {
    SettingsManager m = manager();
    ASSERT_TRUE(m.set_api_key("HIBP", "  \t abc123 \n"));
    EXPECT_EQ(m.get_api_key("hibp"), "abc123");
    EXPECT_EQ(m.get_api_key("HiBp"), "abc123");
    EXPECT_EQ(store_->lookup("hibp"), "abc123");
    EXPECT_EQ(m.get_api_key("github_token"), std::nullopt);
    EXPECT_EQ(parse_json(read())["api_keys"], json::object());
}

TEST_F(SettingsFile, BlankValueRemovesTheEntryAndSaves) {
    SettingsManager m = manager();
    ASSERT_TRUE(m.set_github_token("ghp_token"));
    ASSERT_EQ(store_->lookup("github_token"), "ghp_token");
    QFile::remove(QString::fromStdString(path()));

    EXPECT_TRUE(m.set_api_key("github_token", "   "));
    EXPECT_EQ(m.get_github_token(), std::nullopt);
    EXPECT_EQ(store_->lookup("github_token"), std::nullopt);
    EXPECT_TRUE(exists());  // saved again
}

TEST_F(SettingsFile, SavingDefaultsRemovesEveryStoredKey) {
    store_->store("hibp", "a");
    store_->store("linkedin_cookie", "b");
    SettingsManager m = manager();
    ASSERT_EQ(m.get_api_key("linkedin_cookie"), "b");
    ASSERT_TRUE(m.save_settings(AppSettings{}));
    EXPECT_TRUE(store_->names().empty());
    EXPECT_EQ(m.get_settings(), AppSettings{});
}

TEST_F(SettingsFile, FailedWriteKeepsTheNewSettingsInMemory) {
    LogCapture log;
    ASSERT_TRUE(QDir(dir_.path()).mkdir("settings.json"));  // a directory where the file should be
    SettingsManager m = manager();
    AppSettings s;
    s.theme = "light";
    EXPECT_FALSE(m.save_settings(s));
    EXPECT_EQ(m.get_settings().theme, "light");
    const auto warnings = log.messages(LogLevel::Warning);
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().rfind("Failed to save settings: ", 0), 0u) << warnings.back();
}

TEST_F(SettingsFile, ReadersNeverSeeAPartlyWrittenFile) {
    // A reader racing many saves always finds one complete file: each save
    // replaces the old file whole instead of rewriting it in place.
    SettingsManager m = manager();
    AppSettings s;
    s.user_agent = std::string(200000, 'u');
    ASSERT_TRUE(m.save_settings(s));
    std::atomic<bool> done = false;
    std::atomic<int> bad_reads = 0;
    std::thread reader([&] {
        while (!done) {
            QFile f(QString::fromStdString(path()));
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = f.readAll();
            try {
                if (parse_json(bytes.toStdString())["user_agent"].get<std::string>().size() != 200000)
                    ++bad_reads;
            } catch (const std::exception&) {
                ++bad_reads;
            }
        }
    });
    for (int i = 0; i < 100; ++i) {
        s.max_concurrent_tasks = 1 + i % 16;
        ASSERT_TRUE(m.save_settings(s));
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(manager().get_settings(), s);
}

TEST_F(SettingsFile, ConcurrentReadersAndWriters) {
    SettingsManager m = manager();
    std::atomic<bool> done = false;
    std::thread reader([&] {
        while (!done) {
            const auto key = m.get_api_key("hibp");
            if (key) {
                EXPECT_EQ(key->rfind("key-", 0), 0u);
            }
            EXPECT_GE(m.get_settings().max_concurrent_tasks, 1);
        }
    });
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(m.set_api_key("hibp", "key-" + std::to_string(i)));
    done = true;
    reader.join();
    EXPECT_EQ(m.get_api_key("hibp"), "key-49");
}

}  // namespace
}  // namespace tz
