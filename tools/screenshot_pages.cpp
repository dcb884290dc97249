// Writes a picture of every page of the main window, rendered off screen at
// the window's default size, twice: empty/NN_label.png on a fresh case
// database, as a new analyst sees the pages, and filled/NN_label.png after the
// demo investigation (demo_case.h) has been stored, as they look in use (the
// GitHub page then shows a recorded search answer and the identity page the
// results of scripted searches, with a picture of each of its tabs; the
// e-mail footprint page, which the window does not place, is shown on its
// own). The pictures go into the folder given as the first argument
// (default: the "screenshots" folder of the build tree). Everything the program keeps per user lives in a temporary
// home that goes with the run, and nothing goes out to the network. Message
// boxes are printed, not shown: a modal box would stop the run.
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
#include <exception>
#include <functional>

#include "app/config/paths.h"
#include "app/core/bootstrap.h"
#include "app/services/case_service.h"
#include "app/services/github_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/document_extractor_page.h"
#include "app/ui/pages/github_intel_page.h"
#include "app/ui/pages/temporal_delta_page.h"
#include "app/ui/widgets/sidebar.h"
#include "app/ui/windows/main_window.h"
#include "tools/demo_case.h"
#include "tools/screenshot_identity_demo.h"
#include "tools/screenshot_search_demo.h"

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

// The document extractor page after ingesting a short incident log, written
// into the temporary home, with the most recently updated case chosen.
void show_ingested_document(tz::MainWindow& window) {
    auto* page = qobject_cast<tz::DocumentExtractorPage*>(window.page_stack()->widget(13));
    if (!page) return;
    const QString path = QDir::homePath() + QStringLiteral("/incident_notes_2026-07-16.log");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(
        "2026-07-16T08:02:11Z vpn: login for j.doe@acme-example.com from 203.0.113.45 (AS64500)\n"
        "2026-07-16T08:05:37Z proxy: GET https://cdn.update-example.net/payload/stage2.bin?id=7731 -> 200\n"
        "2026-07-16T08:05:39Z av: quarantined stage2.bin sha256="
        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n"
        "2026-07-16T08:06:02Z av: dropper md5=5d41402abc4b2a76b9719d911017c592\n"
        "\n"
        "Analyst note: the stage-2 host resolved to 198.51.100.23; exploit chain matches CVE-2023-4966.\n"
        "Beacon traffic to c2.badcorp-example.io and mail relay smtp.badcorp-example.io on AS64511.\n"
        "Reported by soc-lead@acme-example.com; ticket https://tickets.acme-example.com/IR-2291\n");
    file.close();
    try {
        const std::vector<tz::Case> cases = tz::CaseService().list_cases();
        page->refresh();
        if (!cases.empty()) {
            page->case_selector()->setCurrentIndex(
                std::max(0, page->case_selector()->findData(QString::fromStdString(cases.front().id))));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "No case for the document extractor: %s\n", e.what());
    }
    if (page->choose_document(path)) page->ingest();
}

// The temporal page comparing the two newest stored runs (its default pair).
void show_temporal_comparison(tz::MainWindow& window) {
    auto* page = qobject_cast<tz::TemporalDeltaPage*>(window.page_stack()->widget(14));
    if (!page) return;
    page->refresh();
    page->compute_diff();
}

// What the filled pictures show beyond the stored demo content: pages whose
// content is the answer of a search or of an analyst's action rather than
// stored data.
void fill_pages(tz::MainWindow& window) {
    show_github_results(window);
    tz::stage_keyword_search_demo(window);
    show_ingested_document(window);
    show_temporal_comparison(window);
    tz::stage_identity_demo(window, offline_network());
}

// Prints what a page would show in a message box.
class PrintingNotifier final : public tz::Notifier {
public:
    void information(QWidget*, const QString& title, const QString& text) override {
        print("information", title, text);
    }
    void warning(QWidget*, const QString& title, const QString& text) override { print("warning", title, text); }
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

QString slug(const char* label) {
    return QString::fromUtf8(label)
        .toLower()
        .replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("_"))
        .remove(QRegularExpression(QStringLiteral("^_|_$")));
}

// One picture per page, visited through the sidebar as the analyst does
// (each page's refresh included); then `extra` writes further pictures of the
// prepared window into the folder.
bool shoot_every_page(const QString& dir, const std::function<void(tz::MainWindow&)>& prepare,
                      const std::function<bool(tz::MainWindow&, const QString&)>& extra = {}) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(dir));
        return false;
    }
    PrintingNotifier notifier;
    tz::UiSeams seams;
    seams.notifier = &notifier;
    tz::MainWindow window(nullptr, seams, {}, offline_network());
    if (prepare) prepare(window);
    window.show();
    QApplication::processEvents();
    for (const tz::NavItem& item : tz::NAV_ITEMS) {
        window.sidebar()->nav_buttons()[static_cast<std::size_t>(item.index)]->click();
        QApplication::processEvents();
        QApplication::processEvents();  // what the first pass posted (column refits)
        const QString path =
            QStringLiteral("%1/%2_%3.png").arg(dir).arg(item.index, 2, 10, QLatin1Char('0')).arg(slug(item.label));
        if (!window.grab().save(path)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return !extra || extra(window, dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    const QString out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TZ_SCREENSHOT_DIR);

    tz::DatabaseManager& db = tz::DatabaseManager::instance(tz::get_database_path());
    tz::finish_bootstrap();  // the icon files, when missing

    if (!shoot_every_page(out_dir + QStringLiteral("/empty"), {})) return 1;
    try {
        tz::demo::seed_demo_content(db, tz::get_reports_dir());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const auto identity = [](tz::MainWindow& window, const QString& dir) {
        return tz::shoot_identity_demo(window, offline_network(), dir);
    };
    return shoot_every_page(out_dir + QStringLiteral("/filled"), fill_pages, identity) ? 0 : 1;
}
