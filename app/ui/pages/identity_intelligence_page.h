#pragma once
// Identity Intelligence: the identity workbench with five tabs (overview,
// username search, e-mail intelligence, cross-platform correlation, evidence
// and history). It shows the active case, hands it to the tabs that use it and
// routes requests between tabs: a launch from the overview to the username or
// e-mail tab, a history "Load" back into their inputs. The page itself makes
// no network or database call; the tabs own their work and their threads.
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/providers/email_footprint_provider.h"
#include "app/providers/net/network_context.h"
#include "app/ui/widgets/identity_username_tab.h"
#include "app/ui/widgets/ui_seams.h"

class QLabel;
class QTabWidget;

namespace tz {

class DatabaseManager;
class EntityResolutionService;
class FileChooser;
class IdentityCorrelationTab;
class IdentityEmailTab;
class IdentityHistoryTab;
class IdentityOverviewTab;
class IdentityService;

// What the page's tabs are built on; every default is the production one.
struct IdentityPageOptions {
    UiSeams seams{};
    FileChooser* chooser = nullptr;       // the platform's save dialog when null
    DatabaseManager* database = nullptr;  // the process-wide one when null
    // Where the platform checks and the e-mail checks go out.
    std::shared_ptr<const NetworkContext> network = NetworkContext::production();
    // Null: one on `database` and `network`.
    std::shared_ptr<IdentityService> identity_service{};
    // Empty: the identity service makes the username searches' workers.
    IdentityWorkerFactory make_worker{};
    // Null: one on `network`.
    std::shared_ptr<const EmailFootprintProvider> email_provider{};
    // Null: one on `database`.
    std::shared_ptr<EntityResolutionService> resolution_service{};
};

class IdentityIntelligencePage : public QWidget {
    Q_OBJECT
public:
    enum Tab { OVERVIEW, USERNAME, EMAIL, CORRELATION, HISTORY };

    explicit IdentityIntelligencePage(QWidget* parent = nullptr, IdentityPageOptions options = {});
    ~IdentityIntelligencePage() override;

    // Reloads the correlation and history tabs (each time the page is shown).
    void refresh();
    // Shows the case in the badge (its title, else the first 8 characters of
    // its id, else "None") and hands the id to the username, e-mail,
    // correlation and history tabs, in that order.
    void set_active_case(const QString& case_id, const QString& case_title = {});

    const std::optional<QString>& active_case_id() const { return active_case_id_; }
    const QString& active_case_title() const { return active_case_title_; }

    QLabel* title_label() const { return title_; }
    QLabel* case_badge() const { return badge_; }
    QTabWidget* tabs() const { return tabs_; }
    IdentityOverviewTab* overview_tab() const { return overview_; }
    IdentityUsernameTab* username_tab() const { return username_; }
    IdentityEmailTab* email_tab() const { return email_; }
    IdentityCorrelationTab* correlation_tab() const { return correlation_; }
    IdentityHistoryTab* history_tab() const { return history_; }

signals:
    void navigate_to_graph();
    void navigate_to_export();

private:
    void route_launch(const QString& identifier, const QString& type);
    void route_load(const QString& identifier, const QString& type);

    std::optional<QString> active_case_id_;
    QString active_case_title_ = QStringLiteral("None");

    QLabel* title_ = nullptr;
    QLabel* badge_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    IdentityOverviewTab* overview_ = nullptr;
    IdentityUsernameTab* username_ = nullptr;
    IdentityEmailTab* email_ = nullptr;
    IdentityCorrelationTab* correlation_ = nullptr;
    IdentityHistoryTab* history_ = nullptr;
};

}  // namespace tz
