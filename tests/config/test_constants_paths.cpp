/*
 * Checks the user agent text and the folders derived from the platform and the home directory.
 * user_data_dir_for gets its platform and folders as arguments, so the rules of three platforms
 * can be tested on one machine. The tests of the other path functions run on the TemporaryHome
 * fixture and really create directories. The fixture changes HOME for the whole process, so its
 * tests must run one after another.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <string>

#include "app/config/constants.h"
#include "app/config/paths.h"

namespace fs = std::filesystem;

namespace tz {
namespace {

TEST(Constants, UserAgentCarriesVersionAndWebsite) {
    // The version is spelled out here, so a new version in the user agent fails this test until
    // the text follows.
    EXPECT_EQ(std::string(DEFAULT_USER_AGENT),
              std::string("ZUZIRA-VIZUZ/1.4.0 (Authorized Research; +") + TZ_WEBSITE_URL + ")");
}

struct DataDirCase {
    const char* name;
    Platform platform;
    const char* home;
    const char* local_app_data;
    const char* app_data;
    const char* expected;
};

TEST(UserDataDirFor, EveryPlatformBranch) {
    // On Windows LOCALAPPDATA wins, then APPDATA, then a path under home, and an empty string
    // counts as not set. Backslashes come out as forward slashes. Where a row passes "ignored",
    // the expected path shows that the argument has no effect.
    const DataDirCase cases[] = {
        {"windows LOCALAPPDATA", Platform::Windows, "C:/Users/ana", "C:\\Users\\ana\\AppData\\Local",
         "C:\\Users\\ana\\AppData\\Roaming", "C:/Users/ana/AppData/Local/DIDIVA_VERAV"},
        {"windows APPDATA when LOCALAPPDATA is empty", Platform::Windows, "C:/Users/ana", "",
         "C:\\Users\\ana\\AppData\\Roaming", "C:/Users/ana/AppData/Roaming/DIDIVA_VERAV"},
        {"windows neither set", Platform::Windows, "C:/Users/ana", "", "",
         "C:/Users/ana/AppData/Local/DIDIVA_VERAV"},
        {"windows trailing separator", Platform::Windows, "C:/Users/ana", "D:\\", "", "D:/DIDIVA_VERAV"},
        {"macOS", Platform::MacOS, "/Users/ana", "ignored", "ignored",
         "/Users/ana/Library/Application Support/DIDIVA_VERAV"},
        {"linux", Platform::Other, "/home/ana", "ignored", "ignored", "/home/ana/.local/share/didiva-verav"},
        {"linux home with trailing slash", Platform::Other, "/home/ana/", "", "",
         "/home/ana/.local/share/didiva-verav"},
        {"linux root home", Platform::Other, "/", "", "", "/.local/share/didiva-verav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(user_data_dir_for(c.platform, c.home, c.local_app_data, c.app_data), c.expected) << c.name;
}

// Points HOME at a fresh temporary directory for the test's duration.
class TemporaryHome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        saved_ = qgetenv("HOME");
        qputenv("HOME", home_.path().toUtf8());
    }
    // Without this, later tests in the process would see a HOME whose directory is deleted along
    // with the fixture.
    void TearDown() override { qputenv("HOME", saved_); }
    std::string home() const { return home_.path().toStdString(); }

    QTemporaryDir home_;
    QByteArray saved_;
};

TEST_F(TemporaryHome, DataPathsLiveInTheDataDirectoryAndDirectoriesAreCreated) {
    const std::string data = home() + "/.local/share/didiva-verav";
    EXPECT_EQ(get_user_data_dir(), data);
    EXPECT_TRUE(fs::is_directory(data));

    struct Created {
        std::string (*fn)();
        std::string path;
    };
    // The path is compared before the disk is checked, and the check follows the call because the
    // call itself must create the directory.
    for (const auto& [fn, path] :
         {Created{get_database_backup_dir, data + "/backups"}, Created{get_logs_dir, data + "/logs"},
          Created{get_reports_dir, data + "/reports"}}) {
        EXPECT_EQ(fn(), path);
        EXPECT_TRUE(fs::is_directory(path)) << path;
    }
    // Files are named, not created.
    EXPECT_EQ(get_database_path(), data + "/cases.db");
    EXPECT_EQ(get_config_file_path(), data + "/settings.json");
    EXPECT_FALSE(fs::exists(data + "/cases.db"));
    EXPECT_FALSE(fs::exists(data + "/settings.json"));
}

TEST_F(TemporaryHome, FilePathsCreateTheDataDirectoryFirst) {
    // This is the first path call under a fresh HOME, so the data directory can only come from it;
    // in the test above get_user_data_dir had already made it.
    EXPECT_EQ(get_config_file_path(), home() + "/.local/share/didiva-verav/settings.json");
    EXPECT_TRUE(fs::is_directory(home() + "/.local/share/didiva-verav"));
}

TEST_F(TemporaryHome, UncreatableDataDirectoryThrows) {
    // A file where .local should be: the directory cannot be made.
    QFile blocker(home_.filePath(".local"));
    // An ordinary file in the way fails for every user, whereas removed write permission would not
    // stop root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(get_user_data_dir(), fs::filesystem_error);
    EXPECT_THROW(get_logs_dir(), fs::filesystem_error);
}

TEST_F(TemporaryHome, ResourceRootIsTheExecutablesFolder) {
    EXPECT_EQ(get_base_dir(), QCoreApplication::applicationDirPath().toStdString());
    // That folder is writable here, so the icons go beside the executable.
    EXPECT_EQ(get_assets_dir(), get_base_dir() + "/app/ui/assets");
    // This folder lies outside the temporary home, so it remains after the test.
    EXPECT_TRUE(fs::is_directory(get_assets_dir()));
}

TEST_F(TemporaryHome, AssetsFolderFallsBackToTheDataDirectory) {
    QFile blocker(home_.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string user = home() + "/user/assets";
    struct Choice {
        const char* name;
        std::string resource;
        bool with_icon;
        std::string expected;
    };
    // The second choice needs a folder below an ordinary file, which cannot be made, so the user
    // folder must be returned. Nothing here creates that folder beforehand; the directory check in
    // the loop shows that choose_assets_dir does.
    const Choice choices[] = {
        {"writable resource folder, made when missing", home() + "/res/app/ui/assets", false,
         home() + "/res/app/ui/assets"},
        {"resource folder that cannot be made", home() + "/file/app/ui/assets", false, user},
        // A read-only installed folder that already holds the icons is read from.
        {"resource folder holding the icons", home() + "/icons", true, home() + "/icons"},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.name);
        if (c.with_icon) {
            fs::create_directories(c.resource);
            QFile icon(QString::fromStdString(c.resource + "/icon.png"));
            ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(choose_assets_dir(c.resource, user), c.expected);
        EXPECT_TRUE(fs::is_directory(c.expected));
    }
}

}  // namespace
}  // namespace tz
