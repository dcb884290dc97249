// Start-up time: from process start to the main window shown with all 23
// pages, side by side with a bare Qt program that shows one empty window
// (bench_ui_startup_bare, beside this executable). Both run as child
// processes, alternating, several times; the medians are compared. The
// application child is this executable in its child mode, doing what main()
// does up to the shown window: bootstrap, Qt application, icons, main window.
// Goal: the application takes at most 1.5 times the bare program.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "app/core/bootstrap.h"
#include "app/ui/windows/main_window.h"

namespace {

constexpr int REPETITIONS = 9;
constexpr const char* SHOWN = "shown";

double ms_since(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// What main() does up to the shown window; then tells the parent (as
// bench_ui_startup_bare does), with the milliseconds of the three phases.
int run_application(int argc, char** argv) {
    QElapsedTimer phase;
    phase.start();
    tz::bootstrap();
    QApplication app(argc, argv);
    tz::finish_bootstrap();
    const double start_up = ms_since(phase);
    phase.restart();
    tz::MainWindow window;
    if (window.page_stack()->count() != 23) return 2;
    const double build = ms_since(phase);
    phase.restart();
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    QApplication::processEvents();  // the first paint
    std::printf("%s %.3f %.3f %.3f\n", SHOWN, start_up, build, ms_since(phase));
    std::fflush(stdout);
    return 0;
}

// Milliseconds from starting `program` until it reports its window shown;
// `phases` receives the numbers on its report line.
double time_child(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                  std::vector<double>* phases = nullptr) {
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    // Its report line; the application's log lines go to standard output too.
    QByteArray out, report;
    while (report.isEmpty()) {
        if (!child.waitForReadyRead(30000)) {
            std::fprintf(stderr, "%s did not report its window\n", qPrintable(program));
            return -1;
        }
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith(SHOWN) && out.contains(line + '\n')) report = line;
        }
    }
    const double ms = ms_since(timer);
    child.waitForFinished(30000);
    if (phases) {
        const QList<QByteArray> words = report.split(' ');
        for (qsizetype i = 1; i < words.size(); ++i) phases->push_back(words[i].toDouble());
    }
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--child") return run_application(argc, argv);
    }

    QCoreApplication parent(argc, argv);
    // The children keep their per-user data in a home of their own.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_DATA_HOME"));

    const QString self = QCoreApplication::applicationFilePath();
    const QString bare_program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_ui_startup_bare");
    const QStringList child_mode{QStringLiteral("--child")};
    // Warm-up: the first start creates the database and fills the caches.
    if (time_child(self, child_mode, env) < 0 || time_child(bare_program, {}, env) < 0) return 1;
    std::vector<double> app_ms, bare_ms;
    std::array<std::vector<double>, 3> phase_ms;
    for (int i = 0; i < REPETITIONS; ++i) {
        std::vector<double> phases;
        const double bare = time_child(bare_program, {}, env);
        const double app = time_child(self, child_mode, env, &phases);
        if (bare < 0 || app < 0 || phases.size() != phase_ms.size()) return 1;
        bare_ms.push_back(bare);
        app_ms.push_back(app);
        for (std::size_t p = 0; p < phases.size(); ++p) phase_ms[p].push_back(phases[p]);
    }
    const double app = median(app_ms);
    const double bare = median(bare_ms);
    std::printf("ui_startup: main window with 23 pages %.1f ms, bare Qt window %.1f ms (medians of %d)\n",
                app, bare, REPETITIONS);
    std::printf(
        "ui_startup: in the application: bootstrap and Qt application %.1f ms, building the window %.1f ms, "
        "showing it %.1f ms; the rest is loading the program\n",
        median(phase_ms[0]), median(phase_ms[1]), median(phase_ms[2]));
    std::printf("ui_startup: ratio %.2f (goal <= 1.50): %s\n", app / bare,
                app / bare <= 1.5 ? "met" : "NOT met");
    return 0;
}
