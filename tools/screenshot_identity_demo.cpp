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

#include "app/services/case_service.h"
#include "app/services/identity_service.h"
#include "app/ui/pages/email_footprint_page.h"
#include "app/ui/pages/identity_intelligence_page.h"
#include "app/ui/theme/theme.h"
#include "app/ui/widgets/header_bar.h"
#include "app/ui/widgets/identity_email_tab.h"
#include "app/ui/windows/main_window.h"
#include "tests/ui/identity_scripted.h"

namespace tz {
namespace {

constexpr int kIdentityIndex = 2;

class QuietNotifier final : public Notifier {
public:
    void information(QWidget*, const QString&, const QString&) override {}
    void warning(QWidget*, const QString&, const QString&) override {}
    void critical(QWidget*, const QString&, const QString&) override {}
    bool question(QWidget*, const QString&, const QString&, bool) override { return false; }
};

QuietNotifier& quiet() {
    static QuietNotifier notifier;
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

void wait_for(const std::function<bool()>& done) {
    while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::processEvents();
}

// No DNS check: the tool's network answers no name, but DNS queries would
// go to the system's servers.
void offline_switches(const std::array<QCheckBox*, 5>& boxes) { boxes[1]->setChecked(false); }

QString slug(const QString& label) {
    QString out;
    for (const QChar c : label.toLower()) out += c.isLetterOrNumber() ? c : QLatin1Char('_');
    while (out.contains(QStringLiteral("__"))) out.replace(QStringLiteral("__"), QStringLiteral("_"));
    return out;
}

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
    own->hide();
    stack->insertWidget(kIdentityIndex, page);

    CaseService cases;
    const std::vector<Case> all = cases.list_cases();
    if (!all.empty()) {
        const QString title = QString::fromStdString(all.front().title);
        window.header_bar()->set_active_case(title);
        page->set_active_case(QString::fromStdString(all.front().id), title);
    }

    page->username_tab()->set_username(QStringLiteral("jdoe"));
    wait_for([page] { return !page->username_tab()->is_searching(); });
    offline_switches(page->email_tab()->check_boxes());
    page->email_tab()->set_email(QStringLiteral("jdoe@example.com"));
    wait_for([page] { return !page->email_tab()->is_running(); });
    page->tabs()->setCurrentIndex(IdentityIntelligencePage::OVERVIEW);
}

bool shoot_identity_demo(MainWindow& window, std::shared_ptr<const NetworkContext> network, const QString& dir) {
    auto* page = qobject_cast<IdentityIntelligencePage*>(window.page_stack()->widget(kIdentityIndex));
    if (!page) return true;
    window.page_stack()->setCurrentIndex(kIdentityIndex);
    page->refresh();
    for (int tab = 0; tab < page->tabs()->count(); ++tab) {
        page->tabs()->setCurrentIndex(tab);
        QApplication::processEvents();
        QApplication::processEvents();
        const QString name = QStringLiteral("%1/%2_identity_intelligence_tab%3_%4.png")
                                 .arg(dir)
                                 .arg(kIdentityIndex, 2, 10, QLatin1Char('0'))
                                 .arg(tab)
                                 .arg(slug(page->tabs()->tabText(tab)));
        if (!save(window, name)) return false;
    }
    page->tabs()->setCurrentIndex(IdentityIntelligencePage::OVERVIEW);

    // The footprint page on its own at the window's size, with a run of the
    // offline checks and one logged mention.
    UiSeams seams;
    seams.notifier = &quiet();
    EmailFootprintPage footprint(nullptr, seams, offline_provider(network));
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
    footprint.log_mention_button()->click();
    QApplication::processEvents();
    if (!save(footprint, dir + QStringLiteral("/email_footprint.png"))) return false;
    footprint.tabs()->setCurrentIndex(1);
    QApplication::processEvents();
    return save(footprint, dir + QStringLiteral("/email_footprint_web_mentions.png"));
}

}  // namespace tz
