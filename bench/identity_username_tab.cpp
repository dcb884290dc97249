// The username search tab under streamed results, shown and painted off
// screen: the real identity worker runs scripted platform checks (no
// request), and every result reaches the tab as its own queued signal.
//  - 25 results: the standard registry's platforms with scripted answers.
//  - 2,500 results: 2,500 scripted platforms.
// Measured per run:
//  - from the last result signal reaching the tab to the table holding every
//    row and the four filter counts being up to date (the goal: under 50 ms
//    for the 2,500 rows);
//  - for reference, from the last check's answer on its pool thread to the
//    same point, which adds the worker's queue of signals still to deliver;
// then each filter switch on the 2,500 rows, from the click to the rows
// painted (goal: under 50 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/services/identity_service.h"
#include "app/storage/database.h"
#include "app/ui/theme/theme.h"
#include "app/ui/widgets/identity_username_tab.h"
#include "tests/ui/identity_scripted.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalMs = 50.0;

// The statuses of the big run, repeating: every filter has rows.
constexpr tz::CheckStatus kMix[] = {tz::CheckStatus::NOT_FOUND, tz::CheckStatus::FOUND,
                                    tz::CheckStatus::NOT_FOUND, tz::CheckStatus::AUTH_REQUIRED,
                                    tz::CheckStatus::NOT_FOUND, tz::CheckStatus::RATE_LIMITED,
                                    tz::CheckStatus::NOT_FOUND, tz::CheckStatus::UNKNOWN,
                                    tz::CheckStatus::NOT_FOUND, tz::CheckStatus::ERROR};

long long now_ns() { return Clock::now().time_since_epoch().count(); }

// The latest of the moments marked (from any thread).
struct Latest {
    std::atomic<long long> ns{0};
    void mark() {
        const long long now = now_ns();
        long long seen = ns.load();
        while (now > seen && !ns.compare_exchange_weak(seen, now)) {
        }
    }
};

std::vector<tz::AdapterPtr> many_platforms(int count, Latest& answered) {
    std::vector<tz::AdapterPtr> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        out.push_back(tz::test::scripted(
            tz::test::scripted_spec("p" + std::to_string(i), "Platform " + std::to_string(i)),
            {.status = kMix[i % 10], .evidence = "Scripted answer " + std::to_string(i), .latency_ms = 50 + i % 400,
             .on_answer = [&answered] { answered.mark(); }}));
    }
    return out;
}

// Whether the table and the counts show all `expected` results.
bool up_to_date(const tz::IdentityUsernameTab& tab, std::size_t expected, const std::array<int, 3>& counts) {
    if (tab.current_results().size() != expected || tab.shown_count() != static_cast<int>(expected)) return false;
    const auto& b = tab.filter_buttons();
    return b[0]->text() == QStringLiteral("All (%1)").arg(expected) &&
           b[1]->text() == QStringLiteral("Found (%1)").arg(counts[0]) &&
           b[2]->text() == QStringLiteral("Not Found (%1)").arg(counts[1]) &&
           b[3]->text() == QStringLiteral("Auth Required (%1)").arg(counts[2]);
}

struct Times {
    std::vector<double> from_signal;
    std::vector<double> from_answer;
};

struct Bench {
    Latest answered;   // the last check's answer
    Latest delivered;  // the last result signal reaching the tab
    tz::test::ScriptedSearches searches;

    // The scripted factory, with a probe connected before the tab's slot.
    tz::IdentityWorkerFactory factory() {
        return [this, make = searches.factory()](const std::string& handle, const std::optional<std::string>& category,
                                                 const std::optional<std::string>& case_id) {
            auto worker = make(handle, category, case_id);
            QObject::connect(worker->worker_signals(), &tz::IdentitySignals::result_ready, [this] { delivered.mark(); });
            return worker;
        };
    }

    // One search; false when it ended with the tab not up to date.
    bool run(tz::IdentityUsernameTab& tab, std::size_t expected, const std::array<int, 3>& counts, Times& times) {
        answered.ns = 0;
        delivered.ns = 0;
        tab.set_username(QStringLiteral("bench"));
        for (;;) {
            QApplication::processEvents();
            if (up_to_date(tab, expected, counts)) break;
            if (!tab.is_searching()) return false;
        }
        const long long done = now_ns();
        times.from_signal.push_back(static_cast<double>(done - delivered.ns.load()) / 1e6);
        times.from_answer.push_back(static_cast<double>(done - answered.ns.load()) / 1e6);
        while (tab.is_searching()) QApplication::processEvents();  // its end, before the next one
        return true;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double worst(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void report(const char* what, const std::vector<double>& v, bool goal) {
    std::printf("  %-52s median %7.2f ms  max %7.2f ms  %s\n", what, median(v), worst(v),
                !goal ? "" : worst(v) < kGoalMs ? "(goal < 50 ms: met)" : "(goal < 50 ms: MISSED)");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(tz::CYBER_DARK_STYLESHEET);

    QTemporaryDir dir;
    tz::DatabaseManager db((dir.path() + QStringLiteral("/cases.db")).toStdString());
    Bench bench;
    tz::IdentityUsernameTab tab(std::make_shared<tz::IdentityService>(&db), nullptr, {}, nullptr, bench.factory());
    tab.resize(1280, 800);
    tab.show();
    QApplication::processEvents();

    // 25 results of the scripted registry: two profiles found, one login wall.
    bench.searches.adapters = tz::test::scripted_registry(
        {{"github", tz::CheckStatus::FOUND}, {"pypi", tz::CheckStatus::FOUND}, {"linkedin", tz::CheckStatus::AUTH_REQUIRED}},
        nullptr, [&bench] { bench.answered.mark(); });
    Times small;
    for (int i = 0; i < 20; ++i) {
        if (!bench.run(tab, 25, {2, 22, 1}, small)) return 1;
    }
    std::printf("Username tab, 25 streamed results (20 runs)\n");
    report("last result signal -> table and counts up to date", small.from_signal, true);
    report("(last check answer -> table and counts up to date)", small.from_answer, false);

    constexpr int kMany = 2500;
    bench.searches.adapters = many_platforms(kMany, bench.answered);
    Times big;
    QElapsedTimer whole;
    whole.start();
    for (int i = 0; i < 5; ++i) {
        if (!bench.run(tab, kMany, {kMany / 10, kMany / 2, kMany / 10}, big)) return 1;
    }
    std::printf("Username tab, %d streamed results (5 runs, %.0f ms each from start to end)\n", kMany,
                static_cast<double>(whole.nsecsElapsed()) / 1e6 / 5);
    report("last result signal -> table and counts up to date", big.from_signal, true);
    report("(last check answer -> table and counts up to date)", big.from_answer, false);

    // Filter switches on the 2,500 rows, each painted.
    struct Switch {
        const char* name;
        std::size_t button;
    };
    for (const Switch& s : {Switch{"Found", 1}, Switch{"Not Found", 2}, Switch{"Auth Required", 3}, Switch{"All", 0}}) {
        std::vector<double> times;
        int shown = 0;
        for (int i = 0; i < 10; ++i) {
            if (s.button != 0) {  // from all rows each time
                tab.filter_buttons()[0]->click();
                QApplication::processEvents();
            } else {
                tab.filter_buttons()[1]->click();
                QApplication::processEvents();
            }
            QElapsedTimer timer;
            timer.start();
            tab.filter_buttons()[s.button]->click();
            QApplication::processEvents();
            tab.results_table()->viewport()->repaint();
            times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            shown = tab.shown_count();
        }
        char what[80];
        std::snprintf(what, sizeof what, "filter switch to %s (%d rows shown)", s.name, shown);
        report(what, times, true);
    }
    return 0;
}
