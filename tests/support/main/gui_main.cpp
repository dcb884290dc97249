// Test entry for widget tests: a QApplication on the offscreen platform.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string_view>

int main(int argc, char** argv) {
    // No test writes into the real home: the per-user data directory of every
    // process-wide manager lands in a scratch home that goes with the run.
    // A child that a test starts with one of its "--tz-..." flags keeps the
    // home its parent gave it.
    bool child = false;
    for (int i = 1; i < argc; ++i) child = child || std::string_view(argv[i]).starts_with("--tz-");
    QTemporaryDir scratch_home;
    if (!child && scratch_home.isValid()) qputenv("HOME", scratch_home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
