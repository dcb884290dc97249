#include "tools/screenshot_search_demo.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <chrono>
#include <thread>

#include "app/services/case_service.h"
#include "app/ui/pages/advanced_search_page.h"
#include "app/ui/windows/main_window.h"

namespace tz {
namespace {

// Stack position that is emptied and refilled. The window must already have a page there, because
// the widget found at this index is used without a null check.
constexpr int kAdvancedSearchIndex = 3;

// Answers like the source it stands for, from a fixed list, after a pause.
class DemoSource final : public BaseSearchProvider {
public:
    DemoSource(const BaseSearchProvider& like, std::vector<SearchResult> results, int delay_ms)
        : BaseSearchProvider(
              {like.provider_id, like.name, like.category, like.description, like.supported_scopes}),
          results_(std::move(results)),
          delay_ms_(delay_ms) {}

    // Sleeps on the calling thread for the full delay, then returns the fixed rows whatever the
    // query says. The query only affects the keywords stamped on each row.
    std::vector<SearchResult> search(const SearchQuery& query, const HttpClient&,
                                     const CancellationTokenPtr&) const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
        // The method is const and the stored rows serve every call, so the stamping is done on a
        // copy.
        std::vector<SearchResult> out = results_;
        for (auto& r : out) {
            r.provider_id = provider_id;
            r.provider_name = name;
            // The whole query text becomes a single keyword; it is not split into terms.
            r.matched_keywords = {query.full_query_text()};
        }
        return out;
    }

private:
    std::vector<SearchResult> results_;
    int delay_ms_;
};

// Arguments are positional and mostly strings, so a swapped pair still compiles. Provider id,
// provider name and matched keywords stay unset here; DemoSource::search fills them in.
SearchResult hit(std::string title, std::string type, double score, std::string snippet, std::string link,
                 std::string time, json metadata) {
    SearchResult r;
    r.title = std::move(title);
    r.result_type = std::move(type);
    r.confidence_score = score;
    r.snippet = std::move(snippet);
    r.source_url = std::move(link);
    r.timestamp_utc = std::move(time);
    r.raw_metadata = std::move(metadata);
    return r;
}

// Picks rows by exact provider id. Timestamps come in several shapes, such as a trailing Z,
// +00:00, no zone with milliseconds, or a space and UTC, so code reading them cannot assume one
// format.
std::vector<SearchResult> demo_results(const std::string& id) {
    if (id == "github_search")
        return {hit("GitHub: acme-labs/recon-kit", "code_repository", 0.9,
                    "Passive reconnaissance helpers for authorised ACME audits (★ 412 | Python)",
                    "https://github.com/acme-labs/recon-kit", "2024-05-02T09:14:00Z",
                    {{"stars", 412}, {"language", "Python"}, {"forks", 37}}),
                hit("GitHub: acme-labs/cert-watch", "code_repository", 0.9,
                    "Certificate transparency monitor for acme.example domains (★ 96 | Go)",
                    "https://github.com/acme-labs/cert-watch", "2024-03-18T17:40:00Z",
                    {{"stars", 96}, {"language", "Go"}, {"forks", 8}})};
    if (id == "wikipedia")
        return {hit(
            "Wikipedia: Acme Corporation", "encyclopedic_entity", 0.85,
            "The Acme Corporation is a fictional corporation that features prominently in animated shorts",
            "https://en.wikipedia.org/?curid=1334474", "2024-04-11T08:00:00Z",
            {{"pageid", 1334474}, {"wordcount", 2380}})};
    if (id == "hackernews")
        return {hit("HN: ACME protocol client audit notes", "technical_discussion", 0.8,
                    "Remote code execution in a renewal hook was fixed in 2.1; see the advisory.",
                    "https://news.ycombinator.com/item?id=39500002", "2024-03-01T11:00:00Z",
                    {{"author", "bob"}, {"points", 211}, {"num_comments", 64}})};
    if (id == "npm_search")
        return {hit("npm: acme-client (v5.3.0)", "software_package", 0.9,
                    "Simple and unopinionated ACME client [Publisher: publisher1]",
                    "https://www.npmjs.com/package/acme-client", "2024-02-20T10:00:00Z",
                    {{"publisher", "publisher1"}, {"version", "5.3.0"}})};
    // Same outcome as an unlisted id: the source still takes part in the search but finds nothing.
    if (id == "pypi_search") return {};
    if (id == "openpgp_search")
        return {hit(
            "PGP Key: security@acme.example", "cryptographic_key", 0.95,
            "Discovered active OpenPGP cryptographic public key bound to identifier 'security@acme.example'.",
            "https://keys.openpgp.org/search?q=security%40acme.example", "2024-05-06T12:00:00+00:00",
            {{"key_size_bytes", 3177}})};
    if (id == "crtsh_search")
        return {hit("TLS Certificate: vpn.acme.example", "ssl_certificate", 0.9,
                    "Public certificate logged by C=US, O=Let's Encrypt, CN=R3",
                    "https://crt.sh/?id=9120033441", "2024-04-29T06:12:41.512",
                    {{"cert_id", 9120033441LL}, {"issuer", "C=US, O=Let's Encrypt, CN=R3"}}),
                hit("TLS Certificate: mail.acme.example", "ssl_certificate", 0.9,
                    "Public certificate logged by C=US, O=Let's Encrypt, CN=R3",
                    "https://crt.sh/?id=9120033442", "2024-04-29T06:12:43.007",
                    {{"cert_id", 9120033442LL}, {"issuer", "C=US, O=Let's Encrypt, CN=R3"}})};
    if (id == "urlhaus_search")
        return {hit("Threat Indicator: acme-update.example", "threat_indicator", 0.95,
                    "Observed in URLhaus malware database with 3 reported malicious payload URL(s).",
                    "https://urlhaus.abuse.ch/host/acme-update.example/", "2024-02-01 10:00:00 UTC",
                    {{"urls_count", 3}, {"query_status", "ok"}})};
    return {};
}

class QuietNotifier final : public Notifier {
public:
    void information(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString&) override {}
    // Every yes/no question is answered no, so an action that depends on confirmation does not go
    // ahead.
    bool question(QWidget*, const QString&, const QString&, bool) override { return false; }
};

// Accepts every dialog; a name prompt gets `name`.
class NamingDialogs final : public DialogRunner {
public:
    QString name;
    // The dialog is never shown or executed, so no modal loop blocks the run. Dialogs other than a
    // QInputDialog are accepted with whatever values they already hold.
    int run(QDialog& dialog) override {
        if (auto* input = qobject_cast<QInputDialog*>(&dialog)) input->setTextValue(name);
        return QDialog::Accepted;
    }
};

}  // namespace

// Call on the GUI thread with a QApplication alive, since it creates widgets and pumps events. It
// returns only after the search has finished.
void stage_keyword_search_demo(MainWindow& window) {
    // Both helpers are static because the page is given their addresses and stays in the window
    // after this function returns.
    static QuietNotifier notifier;
    static NamingDialogs dialogs;
    std::vector<SearchSourcePtr> sources;
    // Delays grow by 35 ms per source, giving 40, 75, 110 and so on, so sources started together
    // answer one after another.
    int delay = 40;
    for (const auto& real : SearchProviderRegistry::instance()->list_all()) {
        sources.push_back(std::make_shared<DemoSource>(*real, demo_results(real->provider_id), delay));
        delay += 35;
    }
    UiSeams seams;
    seams.notifier = &notifier;
    seams.dialogs = &dialogs;
    QStackedWidget* stack = window.page_stack();
    auto* page =
        new AdvancedSearchPage(stack, nullptr, seams, system_file_chooser(),
                               {std::make_shared<const SearchProviderRegistry>(std::move(sources)), nullptr});
    QWidget* own = stack->widget(kAdvancedSearchIndex);
    // removeWidget neither deletes the page nor changes its parent, so the old page stays owned by
    // the stack and is hidden explicitly. Later pages move down one index until the insert below
    // restores their positions.
    stack->removeWidget(own);
    own->hide();
    stack->insertWidget(kAdvancedSearchIndex, page);

    page->all_terms_input()->setText(QStringLiteral("acme"));
    page->exact_phrase_input()->setText(QStringLiteral("remote code"));
    page->exclude_input()->setText(QStringLiteral("test"));
    // Set before save_template, since NamingDialogs hands out whatever name it holds when the
    // prompt arrives. The first template is saved before any search has run.
    dialogs.name = QStringLiteral("ACME exposure sweep");
    page->save_template();
    // The search continues after this call, so the loop below keeps handling events, up to 20 ms
    // per pass, until the page reports it has stopped.
    page->start_search();
    while (page->is_running()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass handles events still queued when the running flag cleared, before the page's
    // state is saved again.
    QApplication::processEvents();
    dialogs.name = QStringLiteral("ACME exposure sweep (with results)");
    page->save_template();
    page->expand_button()->click();

    CaseService cases;
    // This entry goes straight through the service, with no page or name prompt involved. The new
    // id on each call keeps it separate from entries saved by earlier runs.
    cases.save_search(new_uuid4(), "Org code leak watch", "GITHUB_INTELLIGENCE", "org:acme-labs password",
                      std::nullopt, "{}", "[]", 14);
}

}  // namespace tz
