// Start-up, peak memory and exit of the application, on an empty case
// database and on one holding 100,000 findings in ten cases, side by side
// with a bare Qt program that shows one empty window (bench_ui_startup_bare,
// beside this executable). Every figure is taken from child processes that
// run in turn (bare, empty, filled, bare, ...), several times; medians count.
//
// The application child is this executable in its child mode, doing what
// main() does: bootstrap, Qt application, icons, main window shown, event
// loop. Once its window is shown and painted it reports, then waits for the
// word "close" on its standard input, closes the window and leaves the event
// loop, destroys the window and the application and ends. Start-up is the
// time from starting the child to its report; exit is the time from sending
// "close" to the child's end; peak memory is the child's own VmHWM at its end.
//
// Goals with 100,000 findings: start-up at most 600 ms and at most 4 times
// the same program on the empty database, peak memory at most 150 MB, exit
// under 100 ms.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config/constants.h"
#include "app/core/bootstrap.h"
#include "app/core/logging.h"
#include "app/services/case_service.h"
#include "app/storage/database.h"
#include "app/ui/windows/main_window.h"
#include "bench/bench_fixtures.h"

namespace {

constexpr int REPETITIONS = 7;
constexpr int CASES = 10;
constexpr int PER_CASE = 10000;
constexpr const char* SHOWN = "shown";
constexpr const char* ENDED = "ended";

double ms_since(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// What main() does; reports "shown <bootstrap ms> <build ms> <show ms>" once
// the window is painted, closes it on "close", and reports "ended <VmHWM MB>"
// as the last thing before returning.
int run_application(int argc, char** argv) {
    double hwm_mb = 0;
    {
        QElapsedTimer phase;
        phase.start();
        tz::bootstrap();
        QApplication app(argc, argv);
        QApplication::setApplicationName(QString::fromUtf8(tz::APP_NAME));
        QApplication::setApplicationVersion(QString::fromUtf8(tz::APP_VERSION));
        QApplication::setOrganizationName(QStringLiteral("TALVEK"));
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

        QSocketNotifier close_request(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&close_request, &QSocketNotifier::activated, &window, [&] {
            close_request.setEnabled(false);
            window.close();
        });
        app.exec();
    }
    hwm_mb = bench::status_mb("VmHWM:");
    std::printf("%s %.1f\n", ENDED, hwm_mb);
    std::fflush(stdout);
    return 0;
}

// Fills the child's own case database (under its HOME) with the findings.
int fill_database() {
    tz::set_root_level(tz::LogLevel::Warning);
    tz::bootstrap();
    tz::CaseService service;
    bench::fill_cases(service, CASES, PER_CASE);
    return service.get_stats().findings == CASES * PER_CASE ? 0 : 3;
}

struct ChildRun {
    double start_ms = -1;  // until the window is shown
    double exit_ms = -1;   // from "close" to the end (application only)
    double hwm_mb = -1;
    std::vector<double> phases;
};

// Starts `program` and waits for its line beginning with `word`.
QByteArray wait_for_line(QProcess& child, QByteArray& out, const char* word) {
    for (;;) {
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith(word) && out.contains(line + '\n')) return line;
        }
        if (!child.waitForReadyRead(60000)) return {};
        out += child.readAllStandardOutput();
    }
}

ChildRun run_child(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                   bool application) {
    ChildRun run;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QByteArray out;
    const QByteArray shown = wait_for_line(child, out, SHOWN);
    if (shown.isEmpty()) {
        std::fprintf(stderr, "%s did not report its window\n", qPrintable(program));
        return run;
    }
    run.start_ms = ms_since(timer);
    const QList<QByteArray> words = shown.split(' ');
    for (qsizetype i = 1; i < words.size(); ++i) run.phases.push_back(words[i].toDouble());
    if (!application) {
        child.waitForFinished(60000);
        return run;
    }
    timer.restart();
    child.write("close\n");
    child.waitForFinished(60000);
    run.exit_ms = ms_since(timer);
    out += child.readAllStandardOutput();
    const QByteArray ended = wait_for_line(child, out, ENDED);
    if (!ended.isEmpty()) run.hwm_mb = ended.split(' ').value(1).toDouble();
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

QProcessEnvironment home_environment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    return env;
}

// Each start leaves a backup copy of the database; only the newest is kept
// between runs, so that the disk does not fill with copies.
void drop_backups(const QString& home) {
    QDir(home + QStringLiteral("/.local/share/didiva-verav/backups")).removeRecursively();
}

struct Series {
    const char* name;
    QString home;
    std::vector<double> start{}, exit{}, hwm{};
    std::array<std::vector<double>, 3> phases{};
    void add(const ChildRun& run) {
        start.push_back(run.start_ms);
        exit.push_back(run.exit_ms);
        hwm.push_back(run.hwm_mb);
        for (std::size_t p = 0; p < phases.size() && p < run.phases.size(); ++p)
            phases[p].push_back(run.phases[p]);
    }
    bool ok() const {
        return std::none_of(start.begin(), start.end(), [](double v) { return v < 0; }) &&
               std::none_of(exit.begin(), exit.end(), [](double v) { return v < 0; });
    }
};

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--child") return run_application(argc, argv);
        if (arg == "--fill") return fill_database();
    }

    QCoreApplication parent(argc, argv);
    QTemporaryDir empty_home, filled_home;
    if (!empty_home.isValid() || !filled_home.isValid()) return 1;
    const QString self = QCoreApplication::applicationFilePath();
    const QString bare_program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_ui_startup_bare");
    const QStringList child_mode{QStringLiteral("--child")};

    {
        QElapsedTimer timer;
        timer.start();
        QProcess filler;
        filler.setProcessEnvironment(home_environment(filled_home.path()));
        filler.setProcessChannelMode(QProcess::ForwardedChannels);
        filler.start(self, {QStringLiteral("--fill")});
        if (!filler.waitForFinished(600000) || filler.exitCode() != 0) return 1;
        std::printf("(filling %d findings in %d cases: %.0f ms)\n", CASES * PER_CASE, CASES, ms_since(timer));
    }

    Series bare{"bare Qt window", empty_home.path()};
    Series empty{"empty database", empty_home.path()};
    Series filled{"100,000 findings", filled_home.path()};
    // Warm-up: the first start creates the empty database and fills the caches.
    for (Series* s : {&empty, &filled}) {
        run_child(self, child_mode, home_environment(s->home), true);
        drop_backups(s->home);
    }
    run_child(bare_program, {}, home_environment(empty_home.path()), false);
    for (int i = 0; i < REPETITIONS; ++i) {
        bare.add(run_child(bare_program, {}, home_environment(bare.home), false));
        for (Series* s : {&empty, &filled}) {
            s->add(run_child(self, child_mode, home_environment(s->home), true));
            drop_backups(s->home);
        }
    }
    if (!empty.ok() || !filled.ok()) return 1;

    const double bare_ms = median(bare.start);
    std::printf("ui_startup: medians of %d runs each, in turn\n", REPETITIONS);
    std::printf("  %-18s start-up %7.1f ms\n", bare.name, bare_ms);
    for (const Series* s : {&empty, &filled}) {
        std::printf(
            "  %-18s start-up %7.1f ms (bootstrap and Qt application %.1f, building the window %.1f, showing "
            "it %.1f), exit %6.1f ms, peak memory %6.1f MB\n",
            s->name, median(s->start), median(s->phases[0]), median(s->phases[1]), median(s->phases[2]),
            median(s->exit), median(s->hwm));
    }
    const double filled_ms = median(filled.start);
    const double ratio = filled_ms / median(empty.start);
    std::printf("ui_startup: 100,000 findings: start-up %.1f ms (goal <= 600): %s\n", filled_ms,
                verdict(filled_ms <= 600));
    std::printf("ui_startup: 100,000 findings against the empty database: ratio %.2f (goal <= 4.00): %s\n",
                ratio, verdict(ratio <= 4.0));
    std::printf("ui_startup: 100,000 findings: peak memory %.1f MB (goal <= 150): %s\n", median(filled.hwm),
                verdict(median(filled.hwm) <= 150));
    std::printf("ui_startup: 100,000 findings: exit %.1f ms (goal < 100): %s\n", median(filled.exit),
                verdict(median(filled.exit) < 100));
    std::printf("ui_startup: empty database against the bare Qt window: ratio %.2f\n",
                median(empty.start) / bare_ms);
    return 0;
}
