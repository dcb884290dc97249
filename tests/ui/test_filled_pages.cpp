// Every page of the main window at its default size, filled with the demo
// investigation (tools/demo_case.h): every visible button lies inside the
// widget that holds it (a button taller than its table row is cut by the
// row), its label fits inside its padding, and the buttons in table cells can
// be reached without scrolling sideways.
//
// The pages read the process-wide case database, so the checks run in a
// child process (this test program again, with its own home and database),
// and the demo content never reaches the other tests.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "app/config/paths.h"
#include "app/storage/database.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/windows/main_window.h"
#include "tests/ui/ui_fakes.h"
#include "tools/demo_case.h"

namespace tz::test {
namespace {

constexpr char kChildFlag[] = "--tz-filled-pages-child";

std::string describe(const QPushButton* button) {
    return "button \"" + button->text().toStdString() + "\" (" + button->objectName().toStdString() + ")";
}

std::string describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The problems of the buttons visible in `window`, each as one line.
std::vector<std::string> button_problems(const QWidget& window) {
    std::vector<std::string> problems;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
        const QWidget* parent = button->parentWidget();
        if (!parent->rect().contains(button->geometry())) {
            problems.push_back(describe(button) + " at " + describe(button->geometry()) + " sticks out of its " +
                               describe(parent->rect()) + " holder");
        }
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        // What the button draws: "&&" shows as "&", a single "&" marks a shortcut.
        QString shown = button->text();
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
        if (contents.width() < metrics.horizontalAdvance(shown) || contents.height() < metrics.height()) {
            problems.push_back(describe(button) + ": its text needs " +
                               std::to_string(metrics.horizontalAdvance(shown)) + "x" +
                               std::to_string(metrics.height()) + " but has " + describe(contents));
        }
    }
    // Cell widgets fill their cell and lie within the table's width.
    for (QTableWidget* table : window.findChildren<QTableWidget*>()) {
        if (!table->isVisibleTo(&window)) continue;
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                QWidget* cell = table->cellWidget(row, column);
                if (!cell) continue;
                const QRect cell_rect = table->visualRect(table->model()->index(row, column));
                const std::string where = table->objectName().toStdString() + " row " + std::to_string(row) +
                                          " column " + std::to_string(column);
                if (!cell_rect.contains(cell->geometry())) {
                    problems.push_back(where + ": its widget at " + describe(cell->geometry()) +
                                       " is larger than the cell " + describe(cell_rect));
                }
                const QRect viewport = table->viewport()->rect();
                if (cell_rect.left() < viewport.left() || cell_rect.right() > viewport.right()) {
                    problems.push_back(where + ": the cell at " + describe(cell_rect) +
                                       " lies outside the visible width " + describe(viewport));
                }
            }
        }
    }
    return problems;
}

// The child's checks: run only when the parent starts this program with the flag.
TEST(DISABLED_FilledPagesChild, Check) {
    if (!QCoreApplication::arguments().contains(QString::fromLatin1(kChildFlag)))
        GTEST_SKIP() << "runs only as the filled-pages test's child process";
    DatabaseManager& db = DatabaseManager::instance(get_database_path());
    const demo::DemoContent content = demo::seed_demo_content(db, get_reports_dir());
    ASSERT_FALSE(content.findings.empty());

    QApplication::setQuitOnLastWindowClosed(false);
    FakeDesktop desktop;
    MainWindow window(nullptr, desktop.seams());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.size(), QSize(1280, 800)) << "the window's default size";
    for (const NavItem& item : NAV_ITEMS) {
        SCOPED_TRACE(std::string("page ") + std::to_string(item.index) + " " + item.label);
        window.sidebar()->nav_buttons()[static_cast<std::size_t>(item.index)]->click();
        QApplication::processEvents();
        QApplication::processEvents();  // what the first pass posted (column refits)
        for (const std::string& problem : button_problems(window)) ADD_FAILURE() << problem;
    }
    EXPECT_TRUE(desktop.notifier.messages.empty()) << "a page reported " << desktop.notifier.messages[0].title.toStdString();
}

TEST(FilledPages, EveryButtonFitsItsRowAndShowsItsWholeLabel) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DISABLED_FilledPagesChild.Check"),
                 QStringLiteral("--gtest_also_run_disabled_tests"), QString::fromLatin1(kChildFlag)});
    ASSERT_TRUE(child.waitForFinished(300000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace tz::test
