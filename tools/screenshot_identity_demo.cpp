/*
 * Swaps the identity page of a running main window for one fed by scripted searches and the
 * caller's network, takes it through a session on a newly stored case, and later writes pictures
 * of it. Staging comes first and on the same window: the shooting step finds the page again by its
 * place in the page stack and reads the case title from it. The notifier and the scripted searches
 * are function-local statics, so what the pages take from them stays valid after staging returns.
 * Searches are awaited by running the event loop, which needs the application object and the GUI
 * thread.
 */
#include "tools/screenshot_identity_demo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <cstdio>

#include "app/models/investigation_run.h"
#include "app/services/case_service.h"
#include "app/services/entity_resolution_service.h"
#include "app/services/identity_service.h"
#include "app/ui/pages/email_footprint_page.h"
#include "app/ui/pages/identity_intelligence_page.h"
#include "app/ui/theme/theme.h"
#include "app/ui/widgets/header_bar.h"
#include "app/ui/widgets/identity_correlation_tab.h"
#include "app/storage/database.h"
#include "app/ui/widgets/identity_email_tab.h"
#include "app/ui/windows/main_window.h"
#include "tests/ui/identity_scripted.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

// Place of the identity page in the window's page stack, and also the two-digit prefix of its
// picture names, here 02.
constexpr int kIdentityIndex = 2;

// Takes every message box without showing it.
Notifier& quiet() {
    // Static because the pages are handed its bare address, and the staged page lives on after the
    // function that built it has returned.
    static test::RecordingNotifier notifier;
    return notifier;
}

// The provider with no breach key on the offline network.
std::shared_ptr<const EmailFootprintProvider> offline_provider(std::shared_ptr<const NetworkContext> network) {
    return std::make_shared<const EmailFootprintProvider>(std::move(network), EmailFootprintEndpoints{},
                                                          [] { return std::optional<std::string>(); });
}

// A handle known on four platforms, walled or throttled on a few.
test::ScriptedSearches& scripted_searches() {
    static test::ScriptedSearches searches(test::scripted_registry({{"github", CheckStatus::FOUND},
                                                                    {"gitlab", CheckStatus::FOUND},
                                                                    {"npm", CheckStatus::FOUND},
                                                                    {"keybase", CheckStatus::FOUND},
                                                                    {"stackoverflow", CheckStatus::UNKNOWN},
                                                                    {"reddit", CheckStatus::RATE_LIMITED},
                                                                    {"linkedin", CheckStatus::AUTH_REQUIRED},
                                                                    {"instagram", CheckStatus::AUTH_REQUIRED},
                                                                    {"facebook", CheckStatus::AUTH_REQUIRED}}));
    return searches;
}

// Handles events until `done` holds, so that results queued for this thread reach the page. There
// is no time limit: pass a condition that event handling is sure to make true.
void wait_for(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass for what the last handlers posted, before the caller reads or saves the page.
    QApplication::processEvents();
}

// No DNS check: the tool's network answers no name, but DNS queries would
// go to the system's servers.
void offline_switches(const std::array<QCheckBox*, 5>& boxes) { boxes[1]->setChecked(false); }

// A case of its own for the identity demo, kept behind the demo case in the
// case lists: findings of four identities that share a key fingerprint, an
// avatar hash and a handle (what the correlation tab pairs), and two earlier
// runs of the handle and the address (what the history tab lists).
Case seed_identity_case() {
    CaseService cases;
    Case c = cases.create_case("Handle Review: jdoe", "Cross-platform review of the handle jdoe and its address.",
                               std::vector<std::string>{"identity"});
    const std::string fingerprint = "7d8f21aa0c4be93f5a6e1d20b4c9e3f17a2d0e55";
    const std::string avatar = "3f2c9a0d7e5b4c1a8f6e2d9b0c7a5e31";
    auto evidence = [&](const std::string& target, const std::string& category, const std::string& title,
                        const std::string& value, const std::string& provider) {
        return make_finding({.case_id = c.id, .target_value = target, .category = category, .title = title,
                             .summary_value = value, .provider = provider});
    };
    std::vector<Finding> findings = {
        evidence("jdoe", "Cryptographic & Security Evidence", "OpenPGP Key Fingerprint", fingerprint,
                 "keys.openpgp.org Registry"),
        evidence("j.doe@example.com", "Cryptographic & Security Evidence", "OpenPGP Key Fingerprint", fingerprint,
                 "keys.openpgp.org Registry"),
        evidence("jdoe", "Gravatar Profile Hash", "Avatar Hash", avatar, "Gravatar Public Profile Service"),
        evidence("jdoe_dev", "Gravatar Profile Hash", "Avatar Hash", avatar, "Gravatar Public Profile Service"),
        evidence("jdoe_dev", "Username Search", "Handle", "jdoe", "Username Search"),
        evidence("jdoe.codes", "Username Search", "Handle", "jdoe", "Username Search"),
    };
    cases.add_findings_to_case(c.id, findings);
    struct Past {
        const char* target;
        const char* type;
        const char* started;
    };
    for (const Past& past : {Past{"jdoe", "username", "2026-01-12T09:14:05+00:00"},
                             Past{"j.doe@example.com", "email", "2026-01-12T10:02:41+00:00"}}) {
        InvestigationRun run;
        run.case_id = c.id;
        run.target_raw = past.target;
        run.target_normalized = past.target;
        run.target_type = past.type;
        run.started_at = past.started;
        // Start and end are the same moment, so a stored run has a duration of zero.
        run.completed_at = run.started_at;
        run.total_findings = 3;
        cases.db().save_investigation_run(run);
    }
    return c;
}

// Puts `c` behind every other case in the lists (last updated long ago).
void age_case(Case c) {
    // `c` is a copy, so the caller's case keeps its own date.
    c.updated_at = "2020-01-01T00:00:00+00:00";
    CaseService().db().update_case(c);
}

// Makes a tab label fit for a file name: "Keys & Mail" becomes "keys___mail", then "keys__mail",
// then "keys_mail". The loop is needed because one replacement only shortens a run of three
// underscores to two. Letters outside ASCII stay, as does an underscore at either end.
QString slug(const QString& label) {
    QString out;
    for (const QChar c : label.toLower()) out += c.isLetterOrNumber() ? c : QLatin1Char('_');
    while (out.contains(QStringLiteral("__"))) out.replace(QStringLiteral("__"), QStringLiteral("_"));
    return out;
}

// Paths of written pictures go to standard output and failures to standard error, so the output
// lists just the files that exist.
bool save(QWidget& widget, const QString& path) {
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

void stage_identity_demo(MainWindow& window, std::shared_ptr<const NetworkContext> network) {
    IdentityPageOptions options;
    options.seams.notifier = &quiet();
    options.network = network;
    options.identity_service = std::make_shared<IdentityService>(nullptr, network);
    options.make_worker = scripted_searches().factory();
    options.email_provider = offline_provider(network);
    QStackedWidget* stack = window.page_stack();
    auto* page = new IdentityIntelligencePage(stack, std::move(options));
    QWidget* own = stack->widget(kIdentityIndex);
    stack->removeWidget(own);
    // removeWidget neither deletes the page nor takes it from its parent, so unless hidden it
    // would appear on top of the stack's pages once the window is shown.
    own->hide();
    // Going in at the same index moves the pages behind it back to their old positions, which
    // other code uses as fixed numbers.
    stack->insertWidget(kIdentityIndex, page);

    const Case c = seed_identity_case();
    // Comes before the searches because save_to_case below is not told which case to use.
    page->set_active_case(QString::fromStdString(c.id), QString::fromStdString(c.title));

    page->username_tab()->set_username(QStringLiteral("jdoe"));
    // The results must be complete before they are saved to the case.
    wait_for([page] { return !page->username_tab()->is_searching(); });
    page->username_tab()->save_to_case();
    // Set before the address goes in, so that its checks start with DNS already off.
    offline_switches(page->email_tab()->check_boxes());
    page->email_tab()->set_email(QStringLiteral("jdoe@example.com"));
    wait_for([page] { return !page->email_tab()->is_running(); });

    // The scan, and the analyst's review of two of its pairs.
    page->correlation_tab()->run_correlation_analysis();
    EntityResolutionService engine;
    for (const EntityCorrelation& e : engine.db().get_correlations_for_case(c.id)) {
        // Just the source side is compared: a pair that has this address as its target keeps its
        // state.
        if (e.source_entity == "j.doe@example.com") engine.confirm_correlation(e.id, "Same key signs both identities.");
        if (e.source_entity == "jdoe.codes") engine.dismiss_correlation(e.id, "Common handle; no shared key or avatar.");
    }
    // The reviews went through a separate service object, so the page has to read them back from
    // the database.
    page->refresh();
    // Comes after the writes to the case, so a newer date set by one of them does not remain.
    age_case(c);
    page->tabs()->setCurrentIndex(IdentityIntelligencePage::OVERVIEW);
}

bool shoot_identity_demo(MainWindow& window, std::shared_ptr<const NetworkContext> network, const QString& dir) {
    auto* page = qobject_cast<IdentityIntelligencePage*>(window.page_stack()->widget(kIdentityIndex));
    // Another widget at this index means the demo was not staged; that counts as success, with no
    // picture written, the footprint page's included.
    if (!page) return true;
    window.page_stack()->setCurrentIndex(kIdentityIndex);
    // As after activating the case on the saved cases page (the other
    // pictures show the window without an active case).
    window.header_bar()->set_active_case(page->active_case_title());
    page->refresh();
    for (int tab = 0; tab < page->tabs()->count(); ++tab) {
        page->tabs()->setCurrentIndex(tab);
        QApplication::processEvents();
        QApplication::processEvents();
        // With `dir` "out" and a first tab labelled "Key Map", the name is
        // out/02_identity_intelligence_tab0_key_map.png.
        const QString name = QStringLiteral("%1/%2_identity_intelligence_tab%3_%4.png")
                                 .arg(dir)
                                 .arg(kIdentityIndex, 2, 10, QLatin1Char('0'))
                                 .arg(tab)
                                 .arg(slug(page->tabs()->tabText(tab)));
        if (!save(window, name)) return false;
    }
    // Puts the tab and the header back, so the window is left without an active case.
    page->tabs()->setCurrentIndex(IdentityIntelligencePage::OVERVIEW);
    window.header_bar()->set_active_case();

    // The footprint page on its own at the window's size, with a run of the
    // offline checks and one logged mention.
    UiSeams seams;
    seams.notifier = &quiet();
    EmailFootprintPage footprint(nullptr, seams, offline_provider(network));
    // Without a parent the page inherits no style sheet from the window and needs its own.
    footprint.setStyleSheet(CYBER_DARK_STYLESHEET);
    footprint.resize(window.size());
    footprint.switch_boxes()[1]->setChecked(false);  // no DNS, as above
    footprint.show();
    footprint.set_email(QStringLiteral("jdoe@example.com"));
    wait_for([&footprint] { return !footprint.is_running(); });
    footprint.mention_title_input()->setText(QStringLiteral("Open Source Project Advisory #104"));
    footprint.mention_url_input()->setText(QStringLiteral("https://security.example.org/advisories/104"));
    footprint.mention_excerpt_input()->setPlainText(
        QStringLiteral("Reported by jdoe@example.com, who maintains the affected parser."));
    // The click runs its handler at once, so the three fields have to be filled beforehand.
    footprint.log_mention_button()->click();
    QApplication::processEvents();
    if (!save(footprint, dir + QStringLiteral("/email_footprint.png"))) return false;
    footprint.tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    return save(footprint, dir + QStringLiteral("/email_footprint_web_mentions.png"));
}

}  // namespace tz
