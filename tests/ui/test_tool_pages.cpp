// The eight single-provider tool pages: the run pattern and each page's
// result rule and warning title with scripted providers, then every page
// against its real provider(s) on loopback fixtures (nsd, HTTPS servers).
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/providers/dns_provider.h"
#include "app/providers/email_provider.h"
#include "app/providers/ip_provider.h"
#include "app/providers/rdap_provider.h"
#include "app/providers/subdomain_provider.h"
#include "app/providers/tls_provider.h"
#include "app/providers/username_provider.h"
#include "app/providers/website_provider.h"
#include "app/ui/pages/certificate_intel_page.h"
#include "app/ui/pages/dns_explorer_page.h"
#include "app/ui/pages/domain_intel_page.h"
#include "app/ui/pages/email_checks_page.h"
#include "app/ui/pages/ip_intel_page.h"
#include "app/ui/pages/subdomain_discovery_page.h"
#include "app/ui/pages/username_search_page.h"
#include "app/ui/pages/website_inspector_page.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/page_header.h"
#include "tests/support/fixture_dns_server.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

using test::FixtureHttpServer;
using test::FixtureResponse;
using test::FixtureServerOptions;
using test::TestNetwork;

// ---------------------------------------------------------------------------
// Scripted providers

// Blocks runs until opened.
class Gate {
public:
    // The flag changes under the mutex, so a waiter that has just tested it and is about to sleep
    // cannot miss the notification. Nothing sets it back, so once open, the gate lets later runs
    // straight through.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The predicate covers a gate that was opened before the wait began, and it sends a spurious
    // wakeup back to sleep.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Opens the gate when the test leaves its scope, also on a failed assertion,
// so the page's destructor never waits on a held run.
struct OpenOnExit {
    // Shared with the provider that waits on it, so the gate stays alive whichever of the two goes
    // first.
    std::shared_ptr<Gate> gate;
    ~OpenOnExit() { gate->open(); }
};

// Only the title varies, because the scripted tests compare table contents by title alone.
Finding finding_titled(const std::string& title) {
    return make_finding(
        {.target_value = "target", .category = "Test", .title = title, .provider = "Scripted"});
}

// An empty list gives a successful result without findings, which differs from a failed one: the
// success flag is still true.
ProviderResult succeeded(std::vector<std::string> titles) {
    ProviderResult result{.provider_id = "scripted", .success = true};
    for (const auto& title : titles) result.findings.push_back(finding_titled(title));
    return result;
}

// The optional keeps two cases apart: std::nullopt is a failure without any message, while "" is a
// failure whose message is present but empty.
ProviderResult failed(std::optional<std::string> message) {
    return {.provider_id = "scripted", .success = false, .error_message = std::move(message)};
}

// Answers each run from a script (the last answer repeats), records what it
// was given and on which thread, and can hold runs at a gate.
class ScriptedProvider final : public BaseProvider {
public:
    using Answer = std::function<ProviderResult()>;

    ScriptedProvider()
        : BaseProvider({.id = "scripted",
                        .name = "Scripted",
                        .category = SourceCategory::DNS,
                        .official_url = "https://scripted.test",
                        .usage_terms = "test",
                        .description = "test"}) {}

    // Accepts every target, so whether a run starts depends on the page and not on the provider.
    bool is_target_supported(const std::string&) const override { return true; }
    // Runs on a worker thread while the test thread scripts and reads the same object. It records
    // the call and picks the answer in one locked step, then waits at the gate and produces the
    // answer with the lock released.
    ProviderResult run(const std::string& value, const std::string& type,
                       const std::optional<std::string>& case_id, CancellationTokenPtr token) const override {
        Answer answer;
        std::shared_ptr<Gate> gate;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(
                {value, type, std::this_thread::get_id(), case_id.has_value(), token != nullptr});
            // An unscripted provider succeeds with no findings. Otherwise the front answer is used
            // and removed unless it is the last one: with {earlier, failed}, run 1 gives earlier,
            // run 2 gives failed, and run 3 gives failed again.
            answer = answers_.empty() ? Answer([] { return succeeded({}); }) : answers_.front();
            if (answers_.size() > 1) answers_.erase(answers_.begin());
            gate = gate_;
        }
        // Waiting happens on a local copy of the gate and outside the lock. Holding the mutex here
        // would block calls(), script() and hold() on the test thread for as long as the gate is
        // shut.
        if (gate) gate->wait();
        // The answer may sleep or throw. An exception leaves run() just as one from a real
        // provider would, which the error case of the result rules test relies on.
        return answer();
    }

    void script(std::vector<Answer> answers) {
        std::lock_guard lock(mutex_);
        answers_ = std::move(answers);
    }
    void hold(std::shared_ptr<Gate> gate) {
        std::lock_guard lock(mutex_);
        gate_ = std::move(gate);
    }

    // What one run was given. The case and the token are kept only as present or absent, so a
    // record does not extend the token's life.
    struct Call {
        std::string value;
        std::string type;
        std::thread::id thread;
        bool with_case;
        bool with_token;
    };
    // Returns a copy taken under the lock, so a test can go through it while a worker is still
    // adding calls.
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Mutable, like the script and the call list, because run() is const but has to lock, use up
    // answers and record calls.
    mutable std::mutex mutex_;
    mutable std::vector<Answer> answers_;
    mutable std::vector<Call> calls_;
    std::shared_ptr<Gate> gate_;
};

// The lambda holds its own copy of the result and returns a fresh copy each time, so the same
// answer can be repeated or handed to several providers.
ScriptedProvider::Answer answer(ProviderResult result) {
    return [result] { return result; };
}

// ---------------------------------------------------------------------------
// The pages

struct PageKind {
    // One row of the table that the scripted tests loop over: how to build and drive a page, and
    // the texts and values expected of it. A new page needs a row here to be covered by those
    // tests.
    const char* name;
    std::function<std::unique_ptr<ToolPage>(UiSeams, const ToolProviderFactory&)> make;
    // Calls the page's own setter through the ToolPage base. It may only be given a page built by
    // `make` of the same row, because the setter casts down without a check.
    std::function<void(ToolPage&, const QString&)> set_operation;
    // How many providers the page expects from its factory. ScriptedPage creates exactly this
    // many, and the tests expect one call on each of them per run.
    std::size_t provider_count;
    // Decides what the result rules test expects after a failure: a warning with the old rows
    // kept, the failed result's empty table, or the rows of the successful providers only.
    ToolResultRule rule;
    QString title;
    QString badge;
    QString button;
    QString warning_title;
    QString fallback;  // SuccessCheck pages
    std::string target_type;
    QString input;           // as typed
    std::string normalised;  // what the providers get
    QString notice_start;    // empty: no notice
};

// Hides the concrete page type behind one signature so that all pages fit in the same table. The
// parent is null, which leaves the unique_ptr as the page's only owner.
template <typename Page>
std::function<std::unique_ptr<ToolPage>(UiSeams, const ToolProviderFactory&)> maker() {
    return [](UiSeams seams, const ToolProviderFactory& factory) {
        return std::make_unique<Page>(nullptr, seams, factory);
    };
}

// Page is deduced from the member pointer, so a row only has to name its setter. The static_cast
// is valid only when the page really is a Page.
template <typename Page>
std::function<void(ToolPage&, const QString&)> setter(void (Page::*set)(const QString&)) {
    return [set](ToolPage& page, const QString& text) { (static_cast<Page&>(page).*set)(text); };
}

// Built once, on first use. The order matters: other tests take the certificate page at index 0
// and the website page at index 4. Each row pairs an input as typed with the value its providers
// must receive, such as "@@octocat" and "octocat".
const std::vector<PageKind>& page_kinds() {
    static const std::vector<PageKind> kinds = {
        {"certificate", maker<CertificateIntelPage>(), setter(&CertificateIntelPage::set_domain), 1,
         ToolResultRule::SuccessCheck, "TLS & Certificate Intelligence", "X.509 TLS", "Inspect TLS",
         "TLS Error", "TLS inspection failed.", "domain", " WWW.Example.COM ", "www.example.com", ""},
        {"dns", maker<DNSExplorerPage>(), setter(&DNSExplorerPage::set_domain), 1, ToolResultRule::AnyOutcome,
         "DNS Explorer", "ZONE ANALYSIS", "Query Records", "DNS Query Error", "", "domain", "Example.ORG.",
         "example.org", ""},
        {"domain", maker<DomainIntelPage>(), setter(&DomainIntelPage::set_domain), 2,
         ToolResultRule::JoinSuccessful, "Domain Intelligence & Registration", "RDAP / DNS", "Lookup Domain",
         "Lookup Error", "", "domain", "https://Example.net/path", "example.net", ""},
        {"ip", maker<IPIntelPage>(), setter(&IPIntelPage::set_ip), 2, ToolResultRule::JoinSuccessful,
         "IP Address & Network Routing Intelligence", "BGP / ASN", "Analyze IP", "IP Lookup Error", "",
         "ipv4", "2001:DB8:0:0::1", "2001:db8::1",
         "<b>Heuristic Notice:</b> IP geolocation data provides regional"},
        {"website", maker<WebsiteInspectorPage>(), setter(&WebsiteInspectorPage::set_url), 1,
         ToolResultRule::SuccessCheck, "Website & Security Header Inspector", "HTTP / OWASP",
         "Inspect Website", "Inspection Error", "Website inspection failed.", "url", "Example.com",
         "https://example.com/", ""},
        {"subdomain", maker<SubdomainDiscoveryPage>(), setter(&SubdomainDiscoveryPage::set_domain), 1,
         ToolResultRule::SuccessCheck, "Passive Subdomain Discovery", "CT LOGS", "Discover Subdomains",
         "Discovery Error", "Subdomain discovery failed.", "domain", "EXAMPLE.com", "example.com", ""},
        {"email", maker<EmailChecksPage>(), setter(&EmailChecksPage::set_email), 1,
         ToolResultRule::SuccessCheck, "Email Infrastructure & Exposure Checks", "RFC / MX", "Check Email",
         "Check Error", "Email checks failed.", "email", "Analyst@EXAMPLE.com", "Analyst@example.com", ""},
        {"username", maker<UsernameSearchPage>(), setter(&UsernameSearchPage::set_username), 1,
         ToolResultRule::SuccessCheck, "Public Username & Profile Search", "HANDLES", "Search Platforms",
         "Search Error", "Username search failed.", "username", "@@octocat", "octocat",
         "<b>Ethical Standard:</b> The presence of a matching username"},
    };
    return kinds;
}

// Keeps the table's order, so comparing the list also checks the order in which the providers'
// results were joined.
std::vector<std::string> shown_titles(const ToolPage& page) {
    std::vector<std::string> titles;
    for (const Finding& f : page.finding_table()->findings()) titles.push_back(f.title);
    return titles;
}

// Waits until the page's run has ended (its outcome handled on this thread).
bool wait_idle(const ToolPage& page, int timeout_ms = 30000) {
    // qWaitFor processes events while it waits. That is needed because the run's outcome is posted
    // to this thread, and a plain blocking wait would keep it from being handled. The result is
    // false on timeout.
    return QTest::qWaitFor([&] { return !page.is_running(); }, timeout_ms);
}

// A page of one kind on scripted providers.
class ScriptedPage {
public:
    // The providers must exist before the page is made, because the factory is called during
    // construction. It captures `this`, so the object has to stay where it was created.
    explicit ScriptedPage(const PageKind& kind) {
        for (std::size_t i = 0; i < kind.provider_count; ++i)
            providers_.push_back(std::make_shared<ScriptedProvider>());
        page_ = kind.make(desktop_.seams(), [this] {
            ++factory_calls_;
            // The page receives shared pointers to the same objects that the test keeps, so the
            // test can script them and read their calls after the page is built.
            return ToolProviders(providers_.begin(), providers_.end());
        });
    }

    ToolPage& page() { return *page_; }
    ScriptedProvider& provider(std::size_t i = 0) { return *providers_.at(i); }
    const std::vector<test::RecordingNotifier::Message>& messages() const {
        return desktop_.notifier.messages;
    }
    int factory_calls() const { return factory_calls_; }
    // Runs the page's destructor at a chosen moment while the providers and the desktop are still
    // alive. page() must not be used afterwards.
    void destroy() { page_.reset(); }

    // Types `text` and clicks the button, then waits for the run to end.
    void run(const QString& text) {
        // The ASSERT leaves only this helper when it fails, and the calling test continues with
        // its next line. Input that starts no run passes the wait immediately.
        page_->input_field()->setText(text);
        QTest::mouseClick(page_->run_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_idle(*page_));
    }
    // Every provider answers `answers` for the next runs.
    void script_all(std::vector<ScriptedProvider::Answer> answers) {
        // Each provider gets its own copy of the list, so one provider using up its answers does
        // not affect the other.
        for (auto& p : providers_) p->script(answers);
    }

private:
    // Declared first and therefore destroyed last, after the page that was given its seams. The
    // page is declared last, so it goes away before the providers and the counter its factory
    // refers to.
    test::FakeDesktop desktop_;
    std::vector<std::shared_ptr<ScriptedProvider>> providers_;
    int factory_calls_ = 0;
    std::unique_ptr<ToolPage> page_;
};

TEST(ToolPages, BuildTheirLayoutWithTheirOwnTexts) {
    for (const PageKind& kind : page_kinds()) {
        SCOPED_TRACE(kind.name);
        ScriptedPage scripted(kind);
        ToolPage& page = scripted.page();
        // The providers are created once, with the page, and not again for each run.
        EXPECT_EQ(scripted.factory_calls(), 1);
        EXPECT_EQ(page.providers().size(), kind.provider_count);
        EXPECT_EQ(page.header()->title_label()->text(), kind.title);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(page.header()->badge_label(), nullptr);
        EXPECT_EQ(page.header()->badge_label()->text(), kind.badge);
        EXPECT_EQ(page.run_button()->text(), kind.button);
        EXPECT_EQ(page.run_button()->property("class").toString(), "primaryBtn");
        EXPECT_TRUE(page.input_field()->placeholderText().startsWith("Enter "));
        // The page is never shown here, so isVisible() would be false in any case. isHidden()
        // tells whether the bar itself has been hidden.
        EXPECT_TRUE(page.progress_bar()->isHidden());
        EXPECT_EQ(page.progress_bar()->maximum(), 0);  // a busy indicator
        EXPECT_EQ(page.progress_bar()->height(), 8);
        if (kind.notice_start.isEmpty()) {
            EXPECT_EQ(page.notice_label(), nullptr);
        } else {
            ASSERT_NE(page.notice_label(), nullptr);
            EXPECT_TRUE(page.notice_label()->text().startsWith(kind.notice_start));
        }
    }
    // Only the header text is read, so this page needs neither seams nor providers.
    SubdomainDiscoveryPage subdomains(nullptr, {}, [] { return ToolProviders{}; });
    EXPECT_EQ(
        subdomains.header()->description_label()->text(),
        "Discovers public candidate subdomains recorded in Certificate Transparency logs (crt.sh) without "
        "intrusive brute-force scanning.");
}

TEST(ToolPages, BlankInputStartsNothing) {
    for (const PageKind& kind : page_kinds()) {
        SCOPED_TRACE(kind.name);
        ScriptedPage scripted(kind);
        // A null string and one of spaces and a tab are each tried with the button and with
        // Return, so both ways of starting a run must reject both inputs.
        for (const QString& text : {QString(), QString(" \t  ")}) {
            scripted.page().input_field()->setText(text);
            QTest::mouseClick(scripted.page().run_button(), Qt::LeftButton);
            QTest::keyClick(scripted.page().input_field(), Qt::Key_Return);
        }
        EXPECT_FALSE(scripted.page().is_running());
        // Gives a run started by mistake time to reach its provider, and lets posted events
        // arrive, before the test checks that nothing happened.
        QTest::qWait(20);
        EXPECT_TRUE(scripted.provider().calls().empty());
        EXPECT_TRUE(scripted.messages().empty());
    }
}

TEST(ToolPages, ReturnRunsTheProvidersOffTheGuiThreadWithTheNormalisedTarget) {
    for (const PageKind& kind : page_kinds()) {
        SCOPED_TRACE(kind.name);
        ScriptedPage scripted(kind);
        ToolPage& page = scripted.page();
        const auto gate = std::make_shared<Gate>();
        // Declared after the page, so it is destroyed first. If an ASSERT below returns early, the
        // gate opens before the page's destructor starts waiting for the held run.
        const OpenOnExit release{gate};
        // Only the first provider is held. On a page with two, the second may finish early, yet
        // the page has to count as running until both are done.
        scripted.provider().hold(gate);
        scripted.script_all({answer(succeeded({"first"}))});

        page.input_field()->setText(kind.input);
        QTest::keyClick(page.input_field(), Qt::Key_Return);
        // Checked without processing further events, so the key press itself must have started the
        // run and locked the controls.
        ASSERT_TRUE(page.is_running());
        EXPECT_FALSE(page.run_button()->isEnabled());
        EXPECT_FALSE(page.input_field()->isEnabled());
        EXPECT_FALSE(page.progress_bar()->isHidden());
        // A second start while the run is active is ignored.
        QTest::mouseClick(page.run_button(), Qt::LeftButton);
        // The disabled button already swallows the click above. Emitting the signal directly gets
        // past the disabled field, so only the page's own check can refuse this start.
        emit page.input_field()->returnPressed();

        gate->open();
        ASSERT_TRUE(wait_idle(page));
        EXPECT_TRUE(page.run_button()->isEnabled());
        EXPECT_TRUE(page.input_field()->isEnabled());
        EXPECT_TRUE(page.progress_bar()->isHidden());
        // A successful run shows no message.
        EXPECT_TRUE(scripted.messages().empty());

        for (std::size_t i = 0; i < kind.provider_count; ++i) {
            const auto calls = scripted.provider(i).calls();
            // Exactly one call per provider proves that neither of the two extra starts led to a
            // run, not even a queued one.
            ASSERT_EQ(calls.size(), 1u) << "provider " << i;
            EXPECT_EQ(calls[0].value, kind.normalised);
            EXPECT_EQ(calls[0].type, kind.target_type);
            // The providers may block on the network, so they must not run on the thread that
            // drives the window.
            EXPECT_NE(calls[0].thread, std::this_thread::get_id());
            EXPECT_FALSE(calls[0].with_case);
            EXPECT_TRUE(calls[0].with_token);  // the page's own, set when it goes away
        }
        // Each provider answers with one "first" row, so a page with one provider shows {"first"}
        // and a page with two shows {"first", "first"}.
        EXPECT_EQ(shown_titles(page), std::vector<std::string>(kind.provider_count, "first"));
    }
}

TEST(ToolPages, SetOperationPutsTheTextInAndRuns) {
    for (const PageKind& kind : page_kinds()) {
        SCOPED_TRACE(kind.name);
        ScriptedPage scripted(kind);
        scripted.script_all({answer(succeeded({"set"}))});
        kind.set_operation(scripted.page(), kind.input);
        EXPECT_EQ(scripted.page().input_field()->text(), kind.input);
        ASSERT_TRUE(wait_idle(scripted.page()));
        ASSERT_EQ(scripted.provider().calls().size(), 1u);
        EXPECT_EQ(scripted.provider().calls()[0].value, kind.normalised);
    }
}

// What each rule makes of failed results, after a run that showed "earlier".
TEST(ToolPages, ResultRulesAndWarningTitles) {
    struct Outcome {
        const char* name;
        std::vector<ScriptedProvider::Answer> first;   // the first provider's answer
        std::vector<ScriptedProvider::Answer> second;  // the second's (two-provider pages)
    };
    // The return type has to be spelled out. A lambda that only throws would be deduced as
    // returning void and would not convert to Answer.
    const ScriptedProvider::Answer throws = []() -> ProviderResult {
        throw std::runtime_error("resolver exploded");
    };
    // Pages with a single provider use only the first list, so for them "first fails, second
    // succeeds" is simply another failure with a message.
    const Outcome outcomes[] = {
        {"failure with a message", {answer(failed("upstream said no"))}, {answer(failed("second said no"))}},
        {"failure without a message", {answer(failed(std::nullopt))}, {answer(failed(""))}},
        {"first fails, second succeeds",
         {answer(failed("upstream said no"))},
         {answer(succeeded({"second"}))}},
        {"an error raised", {throws}, {answer(succeeded({"second"}))}},
    };
    for (const PageKind& kind : page_kinds()) {
        for (const Outcome& outcome : outcomes) {
            SCOPED_TRACE(std::string(kind.name) + ": " + outcome.name);
            ScriptedPage scripted(kind);
            // The first run uses up "earlier", and the second run gets the outcome under test.
            scripted.provider(0).script({answer(succeeded({"earlier"})), outcome.first.front()});
            if (kind.provider_count == 2)
                scripted.provider(1).script({answer(succeeded({"earlier"})), outcome.second.front()});
            scripted.run(kind.input);
            // Read from the page rather than written out, because pages with two providers show
            // "earlier" twice.
            const std::vector<std::string> earlier = shown_titles(scripted.page());
            scripted.run(kind.input);

            std::optional<QString> warning;
            // The starting assumption is that the old rows stay. Only the branches for AnyOutcome
            // and JoinSuccessful replace it.
            std::vector<std::string> shown = earlier;
            const std::string which = outcome.name;
            // Tested before the rules, because an exception gives a warning with its own text and
            // keeps the old rows even on a joining page whose second provider succeeded.
            if (which == "an error raised") {
                warning = "resolver exploded";
            } else if (kind.rule == ToolResultRule::SuccessCheck) {
                // A message from the provider is shown as it is. Without one the page's fallback
                // is used, for example "TLS inspection failed." on the certificate page.
                warning = which == "failure without a message" ? kind.fallback : QString("upstream said no");
            } else if (kind.rule == ToolResultRule::AnyOutcome) {
                shown = {};  // a failed result carries no findings
            } else {
                // Failed results are dropped without a warning: one success out of two leaves
                // {"second"}, and two failures leave an empty table.
                shown = which == "first fails, second succeeds" ? std::vector<std::string>{"second"}
                                                                : std::vector<std::string>{};
            }
            EXPECT_EQ(shown_titles(scripted.page()), shown);
            if (warning) {
                // The first run must not have added a message, so exactly one belongs to the
                // failing run.
                ASSERT_EQ(scripted.messages().size(), 1u);
                EXPECT_EQ(scripted.messages()[0].kind, "warning");
                EXPECT_EQ(scripted.messages()[0].title, kind.warning_title);
                EXPECT_EQ(scripted.messages()[0].text, *warning);
            } else {
                EXPECT_TRUE(scripted.messages().empty());
            }
            // The controls have to come back after a failure too, or the user could not try again.
            EXPECT_TRUE(scripted.page().run_button()->isEnabled());
        }
    }
}

TEST(ToolPages, TargetThatCannotBeNormalisedShowsTheErrorAndStartsNothing) {
    // Taken by position, so the next line checks the name in case the table is reordered.
    const PageKind& website = page_kinds()[4];
    ASSERT_EQ(std::string(website.name), "website");
    ScriptedPage scripted(website);
    // Port 99999 is above the highest possible port, 65535, so no valid URL can be made from the
    // input.
    scripted.run("https://example.com:99999/");
    EXPECT_TRUE(scripted.provider().calls().empty());
    ASSERT_EQ(scripted.messages().size(), 1u);
    EXPECT_EQ(scripted.messages()[0].title, "Inspection Error");
    // The test requires some explanation but does not fix its wording.
    EXPECT_FALSE(scripted.messages()[0].text.isEmpty());
    EXPECT_TRUE(scripted.page().run_button()->isEnabled());
}

TEST(ToolPages, APageGoingAwayWaitsForItsRun) {
    ScriptedPage scripted(page_kinds()[0]);
    // Atomic because the worker thread writes it and the test thread reads it.
    std::atomic<bool> returned{false};
    scripted.provider().script({[&returned] {
        // Keeps the provider busy well past the destroy() call below, so the page really does go
        // away in the middle of a run.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        returned = true;
        return succeeded({"late"});
    }});
    scripted.page().input_field()->setText("example.com");
    QTest::mouseClick(scripted.page().run_button(), Qt::LeftButton);
    ASSERT_TRUE(scripted.page().is_running());
    scripted.destroy();
    // True only if the destructor waited for the provider to return. It also means the captured
    // reference was not used after this test ended.
    EXPECT_TRUE(returned);
    QTest::qWait(20);  // the outcome posted before the page went is dropped
    EXPECT_TRUE(scripted.messages().empty());
}

// ---------------------------------------------------------------------------
// Real providers on loopback fixtures

test::FixtureDnsServer* shared_dns() {
    // One server for the whole test program, started by the first test that asks for it. It stays
    // null when the server program is not available.
    static const std::unique_ptr<test::FixtureDnsServer> server =
        test::FixtureDnsServer::available() ? std::make_unique<test::FixtureDnsServer>() : nullptr;
    return server.get();
}

// A missing server skips the test, but one that is installed and not running fails it. Both checks
// return from the enclosing function, so the macro belongs directly in a test body.
#define REQUIRE_DNS()                                                  \
    do {                                                               \
        if (!shared_dns()) GTEST_SKIP() << "nsd is not installed";     \
        ASSERT_TRUE(shared_dns()->running()) << shared_dns()->error(); \
    } while (0)

FixtureServerOptions https_for(std::vector<std::string> names) {
    FixtureServerOptions options;
    options.tls = true;
    options.dns_names = std::move(names);
    return options;
}

// Short limits for a server on the same machine: a query may use two full tries of 2 seconds
// within its 4-second lifetime.
const DnsQueryTimings QUICK_DNS{.per_try = 2.0, .lifetime = 4.0};

// Seven record types with their record counts, then the DNSSEC row. Tests compare the whole list,
// so both the counts and the order must match the zone that the fixture serves.
const std::vector<std::string> DNS_TITLES_OF_EXAMPLE_TEST = {
    "DNS A Records (2)",   "DNS AAAA Records (1)", "DNS MX Records (2)",  "DNS NS Records (2)",
    "DNS TXT Records (2)", "DNS CAA Records (1)",  "DNS SOA Records (1)", "DNSSEC Status"};

class LivePage : public ::testing::Test {
protected:
    // Runs `text` on `page` and waits for the outcome.
    static void run(ToolPage& page, const QString& text) {
        // Static because it needs nothing from the fixture but the page. As in ScriptedPage::run,
        // a timeout ends only this helper, not the calling test.
        page.input_field()->setText(text);
        QTest::mouseClick(page.run_button(), Qt::LeftButton);
        ASSERT_TRUE(wait_idle(page));
    }
    const std::vector<test::RecordingNotifier::Message>& messages() const {
        return desktop_.notifier.messages;
    }

    // Lives in the fixture and so outlasts the pages, which are local to the test bodies. Its
    // messages add up over all runs of one test, so a count of 1 after two runs means that the
    // first was silent.
    test::FakeDesktop desktop_;
};

TEST_F(LivePage, CertificatePageShowsTheCertificateAndKeepsItOnAHandshakeFailure) {
    FixtureHttpServer server(https_for({"secure.test"}));
    // The listener is opened only to obtain an address and is destroyed before the page runs, so a
    // connection there is refused.
    std::optional<test::SilentTcpServer> closed(std::in_place);
    const std::string closed_address = closed->address();
    closed.reset();
    TestNetwork network;
    network.host("secure.test", server.address()).host("closed.test", closed_address);
    const auto context = network.context();
    CertificateIntelPage page(nullptr, desktop_.seams(), [&] {
        return ToolProviders{std::make_shared<TLSProvider>(
            context, TLSProviderOptions{.port = server.port(), .timeout_seconds = 5.0})};
    });

    run(page, "Secure.TEST");
    // The streamed text is evaluated only when the assertion fails, which means a message exists,
    // so the [0] never touches an empty list.
    ASSERT_TRUE(messages().empty()) << messages()[0].text.toStdString();
    const std::vector<std::string> shown = shown_titles(page);
    EXPECT_EQ(shown,
              (std::vector<std::string>{"TLS Certificate Details", "Certificate SHA-256 Fingerprint"}));
    for (const Finding& f : page.finding_table()->findings()) EXPECT_EQ(f.target_value, "secure.test");

    run(page, "closed.test");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].kind, "warning");
    EXPECT_EQ(messages()[0].title, "TLS Error");
    EXPECT_EQ(messages()[0].text,
              QString("TLS handshake failed on port %1: Connection refused").arg(server.port()));
    EXPECT_EQ(shown_titles(page), shown);  // the previous rows stay
}

TEST_F(LivePage, DnsPageShowsRecordsAndAnEmptyTableForANameWithoutAny) {
    REQUIRE_DNS();
    const auto context = TestNetwork().dns(shared_dns()->server()).context();
    DNSExplorerPage page(nullptr, desktop_.seams(), [&] {
        return ToolProviders{std::make_shared<DNSProvider>(std::nullopt, context, QUICK_DNS)};
    });

    run(page, "EXAMPLE.test");
    EXPECT_EQ(shown_titles(page), DNS_TITLES_OF_EXAMPLE_TEST);
    // This page shows whatever the result holds, so a name without records replaces the earlier
    // rows with an empty table and gives no warning.
    run(page, "missing.example.test");
    EXPECT_TRUE(shown_titles(page).empty());
    EXPECT_TRUE(messages().empty());
}

class RdapPage : public LivePage {
protected:
    // The test CA has to be trusted because the fixture serves HTTPS with a certificate of its
    // own.
    RdapPage() { network_.host("rdap.test", rdap_.address()).trust_test_ca(); }
    // Builds a new provider from the network's context at the time of the call, so a test must
    // finish setting up network_ before it creates its page.
    std::shared_ptr<RDAPProvider> rdap() const {
        return std::make_shared<RDAPProvider>(network_.context(),
                                              RDAPEndpoints{.redirector_url = rdap_.url("", "rdap.test")});
    }
    // Serves a stored response file at `path` with the RDAP media type. Inside these tests this
    // member hides the free function answer() used for scripted providers.
    void answer(const std::string& path, const std::string& fixture, int status = 200) {
        rdap_.route("GET", path,
                    FixtureResponse::text(test::read_file(test::real_fixture(fixture)), status,
                                          "application/rdap+json"));
    }

    FixtureHttpServer rdap_{https_for({"rdap.test"})};
    TestNetwork network_;
};

TEST_F(RdapPage, DomainPageJoinsDnsAndRegistrationAndDropsAFailedLookup) {
    REQUIRE_DNS();
    // Has to come before the page is built: the factory runs in the page's constructor and takes
    // the context from there.
    network_.dns(shared_dns()->server());
    answer("/domain/example.test", "rdap-domain-verisign.json");
    rdap_.route("GET", "/domain/web.example.test", FixtureResponse::text("registry down", 503));
    DomainIntelPage page(nullptr, desktop_.seams(), [&] {
        return ToolProviders{std::make_shared<DNSProvider>(std::nullopt, network_.context(), QUICK_DNS),
                             rdap()};
    });

    run(page, "example.test");
    std::vector<std::string> expected = DNS_TITLES_OF_EXAMPLE_TEST;  // DNS rows first
    expected.push_back("Domain Registration & Registrar");
    EXPECT_EQ(shown_titles(page), expected);

    // The registry fails: only the DNS rows, no message.
    run(page, "web.example.test");
    EXPECT_EQ(shown_titles(page), (std::vector<std::string>{"DNS A Records (1)", "DNSSEC Status"}));
    // One request per lookup, so the 503 answer was not retried.
    EXPECT_EQ(rdap_.request_count(), 2u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(RdapPage, IpPageLooksUpBothVersionsAlikeAndDropsAFailedIpLookup) {
    answer("/ip/192.0.2.10", "rdap-ip-arin.json");
    answer("/ip/2001:db8::1", "rdap-ip-ripe.json");
    // Reserved addresses: the IP provider classifies them and sends nothing.
    IPIntelPage page(nullptr, desktop_.seams(), [&] {
        // The .invalid domain is reserved and never resolves, so a geolocation request could not
        // reach a real service.
        return ToolProviders{std::make_shared<IPProvider>(
                                 network_.context(), IPEndpoints{.geolocation_url = "http://geo.invalid"}),
                             rdap()};
    });

    const std::vector<std::string> both = {"IP Address Classification", "IP Network Allocation (RIR)"};
    run(page, "192.0.2.10");
    EXPECT_EQ(shown_titles(page), both);
    run(page, "2001:DB8::1");
    EXPECT_EQ(shown_titles(page), both);
    // The registry's provider is second in the list, so its finding is the last row. The URL holds
    // the lower-case form of the address that was typed as 2001:DB8::1.
    EXPECT_EQ(page.finding_table()->findings().back().source_url, rdap_.url("/ip/2001:db8::1", "rdap.test"));

    // No IP address: the IP provider's failure is dropped; the registry's
    // answer (no such object) is all there is.
    run(page, "not-an-ip");
    EXPECT_EQ(shown_titles(page), std::vector<std::string>{"RDAP Status"});
    EXPECT_TRUE(messages().empty());
    std::vector<std::string> asked;
    // Comparing the full list of paths shows that each of the three runs asked the registry
    // exactly once, and in order.
    for (const auto& request : rdap_.requests()) asked.push_back(request.path);
    EXPECT_EQ(asked, (std::vector<std::string>{"/ip/192.0.2.10", "/ip/2001:db8::1", "/ip/not-an-ip"}));
}

TEST_F(LivePage, WebsitePageInspectsABareDomainOverHttpsAndWarnsOnARefusal) {
    FixtureHttpServer site(https_for({"site.test"}));
    site.route("GET", "/",
               FixtureResponse::text("<html><head><title>Fixture Site</title></head></html>", 200,
                                     "text/html; charset=utf-8"));
    TestNetwork network;
    network.host("site.test", site.address()).trust_test_ca();
    network.resolver->set("inside.test", {"127.0.0.9"});  // a loopback address the guard does not allow
    const auto context = network.context();
    WebsiteInspectorPage page(nullptr, desktop_.seams(),
                              [&] { return ToolProviders{std::make_shared<WebsiteProvider>(context)}; });

    const QString bare = QString("Site.test:%1").arg(site.port());
    run(page, bare);
    ASSERT_TRUE(messages().empty()) << messages()[0].text.toStdString();
    EXPECT_EQ(shown_titles(page), (std::vector<std::string>{"Website HTTP Response & Metadata",
                                                            "HTTP Security Headers (0/6 Present)"}));
    const std::string url = "https://site.test:" + std::to_string(site.port()) + "/";
    EXPECT_EQ(page.finding_table()->findings().front().target_value, url);
    ASSERT_FALSE(site.requests().empty());
    EXPECT_EQ(site.requests().front().path, "/");

    const std::vector<std::string> shown = shown_titles(page);
    run(page, "http://inside.test:8080/");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, "Inspection Error");
    // Only the start is compared, which leaves the rest of the explanation free to change.
    EXPECT_TRUE(messages()[0].text.startsWith("SSRF Security Violation: "))
        << messages()[0].text.toStdString();
    EXPECT_EQ(shown_titles(page), shown);
}

TEST_F(LivePage, SubdomainPageShowsCandidatesFromTheLogsVerifiedOverDns) {
    REQUIRE_DNS();
    FixtureHttpServer ct(https_for({"crt.test"}));
    // One entry can hold several names separated by newlines. These two hold four names, of which
    // the wildcard is dropped, leaving three candidates.
    json entries = json::array();
    entries.push_back({{"issuer_ca_id", 1}, {"name_value", "mail.example.test\nweb.example.test"}});
    entries.push_back({{"issuer_ca_id", 1}, {"name_value", "*.example.test\nghost.example.test"}});
    ct.route("GET", "/", FixtureResponse::json(dump_json(entries)));
    const auto context =
        TestNetwork().host("crt.test", ct.address()).trust_test_ca().dns(shared_dns()->server()).context();
    SubdomainDiscoveryPage page(nullptr, desktop_.seams(), [&] {
        return ToolProviders{std::make_shared<SubdomainProvider>(
            true, 25, context, SubdomainEndpoints{.ct_search = ct.url("", "crt.test")},
            SubdomainTimeouts{.dns_per_try = 2.0, .dns_lifetime = 4.0})};
    });

    run(page, "Example.TEST");
    ASSERT_TRUE(messages().empty()) << messages()[0].text.toStdString();
    const auto& findings = page.finding_table()->findings();
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().title, "Passive Subdomains Discovered (3)");  // the wildcard is no candidate
    // Three candidates were looked up and two of them resolved, so a name that appears in the logs
    // but not in DNS is still listed without counting as active.
    EXPECT_NE(findings.front().summary_value.find("Verified active (2 of 3 sampled)"), std::string::npos)
        << findings.front().summary_value;
    ASSERT_EQ(ct.requests().size(), 1u);
    // "%25" is the URL encoding of "%", so the search term is "%.example.test", where the percent
    // sign stands for any text before the domain.
    EXPECT_EQ(ct.requests()[0].query, "q=%25.example.test&output=json");
    // The default form verifies the candidates over DNS.
    const auto defaults = SubdomainDiscoveryPage::default_providers();
    ASSERT_EQ(defaults.size(), 1u);
    // The cast to a reference throws if the default provider is of another type, so the test would
    // fail rather than read a wrong object.
    EXPECT_TRUE(dynamic_cast<const SubdomainProvider&>(*defaults[0]).verify_dns());
}

TEST_F(LivePage, EmailPageChecksTheDomainAndWarnsOnBadSyntax) {
    REQUIRE_DNS();
    const auto context = TestNetwork().dns(shared_dns()->server()).context();
    EmailChecksPage page(nullptr, desktop_.seams(), [&] {
        // The callback returns no value, and the breach lookup row is still expected in the table
        // below.
        return ToolProviders{std::make_shared<EmailProvider>(
            context, EmailEndpoints{}, [] { return std::optional<std::string>(); },
            EmailTimings{.dns = QUICK_DNS, .breach_timeout = 2.0})};
    });

    run(page, "Analyst@EXAMPLE.test");
    ASSERT_TRUE(messages().empty()) << messages()[0].text.toStdString();
    EXPECT_EQ(
        shown_titles(page),
        (std::vector<std::string>{"Email Syntax & Structure", "Mail Exchanger (MX) Records",
                                  "SPF & DMARC Spoofing Protection", "Authorized Breach / Exposure Lookup"}));
    for (const Finding& f : page.finding_table()->findings())
        EXPECT_EQ(f.target_value, "Analyst@example.test");

    const std::vector<std::string> shown = shown_titles(page);
    run(page, "not-an-email");
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].title, "Check Error");
    EXPECT_EQ(messages()[0].text, "Email 'not-an-email' does not match standard RFC 5322 syntax.");
    EXPECT_EQ(shown_titles(page), shown);
}

TEST_F(LivePage, UsernamePageShowsTheProfilesFound) {
    // Every platform under a host name of its own on one server; only GitHub
    // knows the handle.
    FixtureHttpServer sites;
    TestNetwork network;
    UsernameEndpoints endpoints;
    for (const ProfilePlatform& platform : UsernameProvider::PROFILE_PLATFORMS) {
        // The pointer difference gives the platform's index, so the hosts are p0.test, p1.test and
        // so on. This needs the loop variable to be a reference into the array; a copy would make
        // the subtraction meaningless.
        const std::string host =
            "p" + std::to_string(&platform - &UsernameProvider::PROFILE_PLATFORMS[0]) + ".test";
        // `site` is a pointer to a member of UsernameEndpoints, so this sets the one endpoint that
        // belongs to the platform.
        endpoints.*platform.site = sites.url("", host);
        network.host(host, sites.address());
        std::string path = platform.request_path;
        // 10 is the length of "{username}". A path without the placeholder would make replace()
        // throw, so every platform must have one.
        path.replace(path.find("{username}"), 10, "octocat");
        // Platforms may share a path, and then a route serves more than one of them. The handler
        // therefore decides by the Host header and is the same for every path.
        sites.route("GET", path, [](const test::RecordedRequest& request) {
            // rfind with position 0 tests for a prefix, so a Host value with a port after the name
            // still matches. "p10.test" does not begin with "p0.test".
            return request.header("Host").rfind("p0.test", 0) == 0
                       ? FixtureResponse::text("<html>octocat's profile</html>", 200, "text/html")
                       : FixtureResponse::text("not found", 404);
        });
    }
    const auto context = network.context();
    UsernameSearchPage page(nullptr, desktop_.seams(), [&] {
        return ToolProviders{std::make_shared<UsernameProvider>(context, endpoints, 3.0)};
    });

    run(page, "@octocat");
    ASSERT_TRUE(messages().empty()) << messages()[0].text.toStdString();
    // The first platform in the list is the one behind p0.test, the only host that answers 200.
    const std::string github = UsernameProvider::PROFILE_PLATFORMS.front().name;
    EXPECT_EQ(shown_titles(page),
              (std::vector<std::string>{"Public Profile Discovery Summary", "Public Profile: " + github}));
    // One request per platform: all of them were asked, and none twice.
    EXPECT_EQ(sites.request_count(), UsernameProvider::PROFILE_PLATFORMS.size());
}

// Closing the window while a page's providers wait on the network ends the
// run within a second: the page's destructor sets the run's token, and the
// requests and queries stop at once.
TEST_F(LivePage, ClosingTheWindowDuringARunEndsItWithinASecond) {
    FixtureHttpServer site(https_for({"site.test"}));
    test::ArrivalLatch asked;
    site.route("GET", "/", [&](const test::RecordedRequest&) {
        // Signals that the request has arrived, before the delayed answer is returned, so the
        // window is closed only while the provider is really waiting.
        asked.open();
        FixtureResponse late = FixtureResponse::text("<title>late</title>", 200, "text/html");
        // Far longer than the one-second limit, so a run that merely waited for the answer would
        // fail the test.
        late.delay_before_headers = std::chrono::seconds(30);
        return late;
    });
    const auto web_context = TestNetwork().host("site.test", site.address()).trust_test_ca().context();
    test::SilentUdpServer silent_dns;  // takes the queries, never answers
    const auto dns_context = TestNetwork().dns(silent_dns.server()).context();

    struct Case {
        std::string name;
        // Returns a plain pointer because the window given as parent owns the page and deletes it.
        std::function<ToolPage*(QWidget*)> make;
        QString input;
        std::function<bool()> waiting;  // the run is on the wire
    };
    // May block this thread, since the provider and the fixture do not depend on its events. The
    // DNS case polls instead, because received() only reports a state.
    const auto site_asked = [&] { return asked.wait(); };
    const std::vector<Case> cases = {
        {"website",
         [&](QWidget* window) -> ToolPage* {
             return new WebsiteInspectorPage(window, desktop_.seams(), [&] {
                 return ToolProviders{std::make_shared<WebsiteProvider>(web_context)};
             });
         },
         QString("https://site.test:%1/").arg(site.port()), site_asked},
        {"dns",
         [&](QWidget* window) -> ToolPage* {
             return new DNSExplorerPage(window, desktop_.seams(), [&] {
                 // Both limits are well above one second, so a timeout of the query cannot be what
                 // ends the run in time.
                 return ToolProviders{std::make_shared<DNSProvider>(
                     std::nullopt, dns_context, DnsQueryTimings{.per_try = 10.0, .lifetime = 20.0})};
             });
         },
         "example.test", [&] { return QTest::qWaitFor([&] { return silent_dns.received(); }, 10000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* window = new QWidget;
        // close() then deletes the window and, with it, the page whose destructor is under test.
        // That is why the window is created with new and never deleted here.
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        ToolPage* page = c.make(window);
        layout->addWidget(page);
        window->show();
        page->input_field()->setText(c.input);
        QTest::mouseClick(page->run_button(), Qt::LeftButton);
        ASSERT_TRUE(page->is_running());
        ASSERT_TRUE(c.waiting());

        // Becomes null when the window is destroyed, which shows the deletion without touching the
        // dead object.
        QPointer<QWidget> alive(window);
        const auto start = std::chrono::steady_clock::now();
        window->close();
        // The deletion is deferred to the event loop, so events must be processed. The page's
        // destructor runs on this thread within that step, so the time measured includes its wait
        // for the run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    // Runs that were cut short by closing must not leave a warning behind.
    EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace tz
