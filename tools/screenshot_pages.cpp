// Writes a picture of every page of the main window, rendered off screen, as
// NN_label.png into the folder given as the first argument (default: the
// "screenshots" folder of the build tree). The window works on a fresh
// temporary case database, so the pictures show the pages as a new analyst
// sees them; nothing goes out to the network, and the GitHub page shows a
// recorded search answer. The document extractor page shows an ingested
// incident log and the temporal page the comparison of two runs of a target.
// Message boxes are not shown: the window's notifier only prints them.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/core/bootstrap.h"
#include "app/services/case_service.h"
#include "app/services/github_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/document_extractor_page.h"
#include "app/ui/pages/github_intel_page.h"
#include "app/ui/pages/temporal_delta_page.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/windows/main_window.h"

namespace {

// No name resolves: pages that reach out at start (the GitHub quota) stay
// quiet and fast.
class OfflineResolver final : public tz::HostResolver {
public:
    std::vector<std::string> resolve(const std::string& host) const override {
        throw tz::ResolveError("offline: " + host);
    }
};

std::shared_ptr<const tz::NetworkContext> offline_network() {
    tz::NetworkOverrides overrides;
    overrides.resolver = std::make_shared<OfflineResolver>();
    return std::make_shared<const tz::NetworkContext>(std::move(overrides));
}

// The GitHub page as after a repository search, from the recorded GitHub
// answer of the test fixtures (unauthenticated quota of 10 searches a minute).
void show_github_results(tz::MainWindow& window) {
    auto* page = qobject_cast<tz::GitHubIntelPage*>(window.page_stack()->widget(4));
    QFile file(QStringLiteral(TZ_SOURCE_DIR "/tests/fixtures/github/github-search-repositories-2014.json"));
    if (!page || !file.open(QIODevice::ReadOnly)) return;
    tz::HttpResponse reply;
    reply.status = 200;
    reply.body = file.readAll().toStdString();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    reply.headers = {{"x-ratelimit-limit", "10"},
                     {"x-ratelimit-remaining", "9"},
                     {"x-ratelimit-reset", std::to_string(now + 42)},
                     {"x-ratelimit-used", "1"}};
    try {
        const tz::GitHubService service(nullptr, std::string(), offline_network());
        const tz::GitHubSearchResult result = service.result_from_reply(
            tz::GitHubSearchMode::REPOSITORIES, "tetris language:assembly", 1, 30, reply);
        page->query_input()->setText(QStringLiteral("tetris"));
        page->language_input()->setText(QStringLiteral("assembly"));
        page->on_rate_limit_updated(result.rate_limit);
        page->on_result_ready(result);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "No GitHub results shown: %s\n", e.what());
    }
}

// Prints what a page would show in a message box: a modal box would stop the
// run.
class PrintingNotifier final : public tz::Notifier {
public:
    void information(QWidget*, const QString& title, const QString& text) override {
        print("information", title, text);
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        print("warning", title, text);
    }
    void critical(QWidget*, const QString& title, const QString& text) override {
        print("critical", title, text);
    }
    bool question(QWidget*, const QString& title, const QString& text, bool default_yes) override {
        print("question", title, text);
        return default_yes;
    }

private:
    static void print(const char* kind, const QString& title, const QString& text) {
        std::fprintf(stderr, "[%s] %s: %s\n", kind, qPrintable(title), qPrintable(text));
    }
};

// The document extractor page after ingesting a short incident log into the
// first stored case (a new one when there is none).
void show_ingested_document(tz::MainWindow& window, const QString& folder) {
    auto* page = qobject_cast<tz::DocumentExtractorPage*>(window.page_stack()->widget(13));
    if (!page) return;
    const QString path = folder + QStringLiteral("/incident_notes_2026-03-14.log");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(
        "2026-03-14T08:02:11Z vpn: login for j.doe@acme-example.com from 203.0.113.45 (AS64500)\n"
        "2026-03-14T08:05:37Z proxy: GET https://cdn.update-example.net/payload/stage2.bin?id=7731 -> 200\n"
        "2026-03-14T08:05:39Z av: quarantined stage2.bin sha256="
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"
        "2026-03-14T08:06:02Z av: dropper md5=5d41402abc4b2a76b9719d911017c592\n"
        "\n"
        "Analyst note: the stage-2 host resolved to 198.51.100.23; exploit chain matches CVE-2023-4966.\n"
        "Beacon traffic to c2.badcorp-example.io and mail relay smtp.badcorp-example.io on AS64511.\n"
        "Reported by soc-lead@acme-example.com; ticket https://tickets.acme-example.com/IR-2291\n");
    file.close();
    try {
        tz::CaseService cases;
        std::vector<tz::Case> listed = cases.list_cases();
        const tz::Case chosen =
            listed.empty() ? cases.create_case("Operation Nightjar", "Document triage demo") : listed.front();
        page->refresh();
        page->case_selector()->setCurrentIndex(
            std::max(0, page->case_selector()->findData(QString::fromStdString(chosen.id))));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "No case for the document extractor: %s\n", e.what());
    }
    if (page->choose_document(path)) page->ingest();
}

// The temporal page comparing two stored runs of one target a day apart: the
// MX set and the security headers changed, a certificate was rotated, one
// archived page disappeared.
void show_temporal_comparison(tz::MainWindow& window) {
    auto* page = qobject_cast<tz::TemporalDeltaPage*>(window.page_stack()->widget(14));
    if (!page) return;
    tz::DatabaseManager& db = tz::DatabaseManager::instance();
    const auto store_run = [&db](const std::string& started_at, const std::vector<std::string>& keys) {
        tz::InvestigationRun run;
        run.target_raw = run.target_normalized = "acme-example.com";
        run.target_type = "domain";
        run.started_at = run.completed_at = started_at;
        run.total_findings = static_cast<int>(keys.size());
        db.save_investigation_run(run);
        std::vector<tz::RunObservation> observations;
        for (const std::string& key : keys) {
            tz::RunObservation o;
            o.run_id = run.id;
            o.observable_key = key;
            o.observable_value = key;
            observations.push_back(std::move(o));
        }
        db.save_run_observations_batch(observations);
        return run.id;
    };
    const std::vector<std::string> shared = {
        "None:DNS Infrastructure:dns a records (1)", "None:DNS Infrastructure:dns ns records (2)",
        "None:Registration Data (RDAP):registrar",   "None:Registration Data (RDAP):registration expiry",
        "None:Network & Routing (BGP/ASN):asn",      "domain:historical_url:https://acme-example.com/",
    };
    std::vector<std::string> before = shared, after = shared;
    before.insert(before.end(), {"None:DNS Infrastructure:dns mx records (2)",
                                 "None:Web Headers & Metadata:security headers (4)",
                                 "None:Certificate Transparency & TLS:tls certificate (r3)",
                                 "domain:historical_url:https://acme-example.com/old-portal"});
    after.insert(after.end(), {"None:DNS Infrastructure:dns mx records (3)",
                               "None:Web Headers & Metadata:security headers (6)",
                               "None:Certificate Transparency & TLS:tls certificate (e6)",
                               "None:Passive Subdomain Enumeration:discovered subdomains (14)"});
    const QString baseline = QString::fromStdString(store_run("2026-03-13T09:15:02+00:00", before));
    const QString comparison = QString::fromStdString(store_run("2026-03-14T09:16:47+00:00", after));
    page->refresh();
    page->baseline_selector()->setCurrentIndex(page->baseline_selector()->findData(baseline));
    page->comparison_selector()->setCurrentIndex(page->comparison_selector()->findData(comparison));
    page->compute_diff();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TZ_SCREENSHOT_DIR);
    if (!QDir().mkpath(out_dir)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(out_dir));
        return 1;
    }
    QTemporaryDir data;
    if (!data.isValid()) return 1;
    tz::DatabaseManager::instance((data.path() + QStringLiteral("/cases.db")).toStdString());
    tz::finish_bootstrap();  // the icon files, when missing

    PrintingNotifier notifier;
    tz::UiSeams seams;
    seams.notifier = &notifier;
    tz::MainWindow window(nullptr, seams, {}, offline_network());
    show_github_results(window);
    show_ingested_document(window, data.path());
    show_temporal_comparison(window);
    window.show();
    QApplication::processEvents();
    for (const tz::NavItem& item : tz::NAV_ITEMS) {
        // Through the sidebar, as the analyst navigates (refresh included).
        window.sidebar()->nav_buttons()[static_cast<std::size_t>(item.index)]->click();
        QApplication::processEvents();
        const QString slug =
            QString::fromUtf8(item.label)
                .toLower()
                .replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"))
                .remove(QRegularExpression(QStringLiteral("^_|_$")));
        const QString path =
            QStringLiteral("%1/%2_%3.png").arg(out_dir).arg(item.index, 2, 10, QLatin1Char('0')).arg(slug);
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
