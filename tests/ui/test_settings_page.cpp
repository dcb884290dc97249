// The settings page: what it loads, what a save writes where, blank
// credentials, restoring the defaults, and failures shown as failures.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/config/settings.h"
#include "app/ui/pages/settings_page.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

// The credentials the page has a field for; the same names are the keys in api_keys and in the
// secret store.
const char* const CREDENTIALS[] = {"hibp", "github_token", "linkedin_cookie", "instagram_cookie",
                                   "facebook_cookie"};

// Joins a real SettingsManager on a temporary file with a secret store held in memory, so a test
// can look at the page, the file and the store separately.
class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // No settings file exists yet at this point, so the manager starts from the defaults.
        manager_ = std::make_unique<SettingsManager>(path(), store_);
    }

    std::string path() const { return dir_.filePath("settings.json").toStdString(); }
    // The page reads the settings when it is built, so a test saves its starting values first. It
    // is given a plain pointer to the manager and must be gone before the fixture is; the tests
    // hold it in a local variable.
    std::unique_ptr<SettingsPage> page() {
        return std::make_unique<SettingsPage>(nullptr, manager_.get(), desktop_.seams());
    }
    // From here on the settings file cannot be written (a directory stands in
    // its place); the manager keeps what it loaded.
    void break_the_file() const {
        // mkdir() fails while a file of that name exists, so the file goes first. The result is
        // not checked, because a test that saved nothing has no file to remove.
        QFile::remove(QString::fromStdString(path()));
        ASSERT_TRUE(QDir(dir_.path()).mkdir("settings.json"));
    }
    // Refers to the newest recorded message, so there must be one, and the reference should not be
    // kept across a further notice.
    const test::RecordingNotifier::Message& last_message() const { return desktop_.notifier.messages.back(); }

    // Members are destroyed in reverse order, so the folder is deleted after the manager that
    // works on its file.
    QTemporaryDir dir_;
    std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
    std::unique_ptr<SettingsManager> manager_;
    test::FakeDesktop desktop_;
};

TEST_F(SettingsPageTest, LoadsTheFieldsAndCredentialsAsPasswordEcho) {
    // Each value set here differs from its default (10.0, 15.0, 4 and both boxes on), so a page
    // that ignored the stored settings would fail.
    AppSettings stored;
    stored.connect_timeout = 7.5;
    stored.read_timeout = 42.0;
    stored.max_concurrent_tasks = 9;
    stored.block_private_ips = false;
    stored.verify_tls = false;
    stored.api_keys = {{"hibp", "hibp-secret"}, {"linkedin_cookie", "li-secret"}};
    ASSERT_TRUE(manager_->save_settings(stored));

    const auto p = page();
    EXPECT_DOUBLE_EQ(p->connect_timeout_field()->value(), 7.5);
    EXPECT_DOUBLE_EQ(p->read_timeout_field()->value(), 42.0);
    EXPECT_EQ(p->max_tasks_field()->value(), 9);
    EXPECT_FALSE(p->block_private_ips_box()->isChecked());
    EXPECT_FALSE(p->verify_tls_box()->isChecked());
    EXPECT_EQ(p->credential_field("hibp")->text(), "hibp-secret");
    EXPECT_EQ(p->credential_field("linkedin_cookie")->text(), "li-secret");
    for (const char* name : {"github_token", "instagram_cookie", "facebook_cookie"})
        EXPECT_TRUE(p->credential_field(name)->text().isEmpty()) << name;
    // Fields without a stored credential are masked as well, since something may be typed into
    // them later.
    for (const char* name : CREDENTIALS)
        EXPECT_EQ(p->credential_field(name)->echoMode(), QLineEdit::Password) << name;
    // The spin boxes hold the bounds of the settings.
    EXPECT_DOUBLE_EQ(p->connect_timeout_field()->minimum(), MIN_CONNECT_TIMEOUT);
    EXPECT_DOUBLE_EQ(p->read_timeout_field()->maximum(), MAX_READ_TIMEOUT);
    EXPECT_EQ(p->max_tasks_field()->maximum(), MAX_MAX_CONCURRENT_TASKS);
    EXPECT_TRUE(desktop_.notifier.messages.empty());
}

TEST_F(SettingsPageTest, SaveWritesFieldsToTheFileAndCredentialsToProtectedStorageOnly) {
    AppSettings stored;
    stored.user_agent = "custom agent";  // not shown: kept as it is
    stored.theme = "other-theme";
    // Stored first so that the save below has something to remove; a missing entry would otherwise
    // prove nothing.
    stored.api_keys = {{"github_token", "old-token"}, {"facebook_cookie", "old-cookie"}};
    ASSERT_TRUE(manager_->save_settings(stored));

    // Starts before the page is built, so messages written while the credentials are loaded are
    // captured as well as those of the save.
    const test::LogCapture log;
    const auto p = page();
    p->connect_timeout_field()->setValue(12.0);
    p->read_timeout_field()->setValue(30.0);
    p->max_tasks_field()->setValue(16);
    p->block_private_ips_box()->setChecked(false);
    // The blanks around the key are cut off; the value expected below is "new-hibp-key".
    p->credential_field("hibp")->setText("  new-hibp-key  ");
    p->credential_field("github_token")->setText("   ");  // blanks only: removed
    p->credential_field("facebook_cookie")->clear();      // empty: removed
    p->credential_field("instagram_cookie")->setText("insta-session");
    QTest::mouseClick(p->save_button(), Qt::LeftButton);

    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Settings Saved");
    EXPECT_EQ(last_message().text, "Settings successfully saved to local configuration.");

    const AppSettings now = manager_->get_settings();
    EXPECT_DOUBLE_EQ(now.connect_timeout, 12.0);
    EXPECT_DOUBLE_EQ(now.read_timeout, 30.0);
    EXPECT_EQ(now.max_concurrent_tasks, 16);
    EXPECT_FALSE(now.block_private_ips);
    // This box was not touched, so its default must come through the save unchanged.
    EXPECT_TRUE(now.verify_tls);
    EXPECT_EQ(now.user_agent, "custom agent");
    EXPECT_EQ(now.theme, "other-theme");
    // The maps are compared whole: the two removed credentials must be missing, and
    // linkedin_cookie, which was left empty, must not appear with an empty value.
    const std::map<std::string, std::string> expected_keys = {{"hibp", "new-hibp-key"},
                                                              {"instagram_cookie", "insta-session"}};
    EXPECT_EQ(now.api_keys, expected_keys);
    EXPECT_EQ(store_->lookup("hibp"), "new-hibp-key");
    EXPECT_EQ(store_->lookup("instagram_cookie"), "insta-session");
    // Removed means no entry at all, which is different from an entry holding an empty string.
    EXPECT_EQ(store_->lookup("github_token"), std::nullopt);
    EXPECT_EQ(store_->lookup("facebook_cookie"), std::nullopt);

    const std::string file = test::read_file(path());
    // The key stays in the file with an empty object, so the structure of the file does not depend
    // on which credentials are set.
    EXPECT_NE(file.find("\"api_keys\": {}"), std::string::npos) << file;
    // The old values are searched for too, because replacing or removing a credential must not
    // leave a trace of it either.
    for (const char* secret : {"new-hibp-key", "insta-session", "old-token", "old-cookie"}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
        for (const auto& message : log.messages())
            EXPECT_EQ(message.find(secret), std::string::npos) << message;
    }

    // A fresh manager on the same file and store reads the same values back.
    SettingsManager reread(path(), store_);
    // The file holds no credentials, so this comparison can succeed only if the new manager takes
    // them from the shared store and the other fields from the file.
    EXPECT_EQ(reread.get_settings(), now);

    // And the page tells the analyst where that is, not the disk.
    QStringList notes;
    for (const QLabel* label : p->findChildren<QLabel*>()) {
        if (label->text().startsWith("Keys are")) notes << label->text();
    }
    // Must be an ASSERT, since the checks below index the list.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes[0].contains("secret service")) << notes[0].toStdString();
    EXPECT_TRUE(notes[0].contains("in memory only, until the program exits")) << notes[0].toStdString();
    EXPECT_FALSE(notes[0].contains("disk")) << notes[0].toStdString();
}

TEST_F(SettingsPageTest, FailedSaveShowsTheErrorAndKeepsTheValuesEntered) {
    const auto p = page();
    // Done after the page has loaded, so what fails is the write on saving and not the reading.
    break_the_file();
    const test::LogCapture log;
    p->max_tasks_field()->setValue(3);
    p->credential_field("hibp")->setText("typed-key");
    QTest::mouseClick(p->save_button(), Qt::LeftButton);

    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Save Error");
    EXPECT_EQ(last_message().text, "Failed to write settings to disk.");
    // After a failure the controls are not reloaded from the manager, so the user can try again
    // without typing anything twice.
    EXPECT_EQ(p->max_tasks_field()->value(), 3);
    EXPECT_EQ(p->credential_field("hibp")->text(), "typed-key");
    for (const auto& message : log.messages())
        EXPECT_EQ(message.find("typed-key"), std::string::npos) << message;
}

TEST_F(SettingsPageTest, RestoreDefaultsResetsControlsAndRemovesEveryCredential) {
    // Again no value equals its default, and each credential is set, so a control or secret that
    // the reset missed would show.
    AppSettings stored;
    stored.connect_timeout = 3.0;
    stored.read_timeout = 100.0;
    stored.max_concurrent_tasks = 1;
    stored.verify_tls = false;
    stored.block_private_ips = false;
    for (const char* name : CREDENTIALS) stored.api_keys[name] = std::string(name) + "-value";
    ASSERT_TRUE(manager_->save_settings(stored));

    const auto p = page();
    p->read_timeout_field()->setValue(50.0);  // unsaved edits go too
    QTest::mouseClick(p->restore_button(), Qt::LeftButton);

    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Defaults Restored");
    EXPECT_EQ(last_message().text, "Configuration has been reset to defaults.");
    // The defaults are spelled out as numbers, so a changed default is noticed here; the
    // comparison with AppSettings{} at the end would simply follow it.
    EXPECT_DOUBLE_EQ(p->connect_timeout_field()->value(), 10.0);
    EXPECT_DOUBLE_EQ(p->read_timeout_field()->value(), 15.0);
    EXPECT_EQ(p->max_tasks_field()->value(), 4);
    EXPECT_TRUE(p->block_private_ips_box()->isChecked());
    EXPECT_TRUE(p->verify_tls_box()->isChecked());
    for (const char* name : CREDENTIALS) EXPECT_TRUE(p->credential_field(name)->text().isEmpty()) << name;
    // Asks the store itself, because empty fields on the page would not show a secret left behind.
    EXPECT_TRUE(store_->names().empty());
    EXPECT_EQ(manager_->get_settings(), AppSettings{});
}

TEST_F(SettingsPageTest, FailedRestoreIsReportedAsAFailure) {
    AppSettings stored;
    // Two differs from the default of four, so the final check can tell a reset control from an
    // untouched one.
    stored.max_concurrent_tasks = 2;
    ASSERT_TRUE(manager_->save_settings(stored));
    const auto p = page();
    // The order matters: the starting value needs a working file, and the restore needs a broken
    // one.
    break_the_file();
    QTest::mouseClick(p->restore_button(), Qt::LeftButton);

    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Save Error");
    // The defaults are in effect for this process even though the file is not written.
    EXPECT_EQ(p->max_tasks_field()->value(), 4);
}

}  // namespace
}  // namespace tz
