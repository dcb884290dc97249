/*
 * Lists stored identity runs in a table and lets the user send the target of one back to the
 * identity page. The constructor, the refresh button and set_active_case all end in refresh(),
 * which rebuilds the table from the database instead of patching single rows. The active case is
 * the one filter of the query. The constructor creates the table before it calls refresh(),
 * because that call writes to the table at once.
 */
#include "app/ui/widgets/identity_history_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <vector>

#include "app/core/logging.h"
#include "app/models/investigation_run.h"
#include "app/storage/database.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/identity_tab_support.h"

namespace tz {

namespace {

const Logger logger("app.ui.widgets.identity_history_tab");

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString case_text(const std::optional<std::string>& case_id) {
    if (!case_id || case_id->empty()) return QStringLiteral("Unassigned");
    const QString id = qs(*case_id);
    // Ids of up to 12 characters are shown whole; one of 13 becomes its first 8 characters plus
    // "...".
    return id.size() > 12 ? id.left(8) + QStringLiteral("...") : id;
}

QString status_word(const std::string& status) {
    // An empty status reads as completed; "FAILED" comes out as "Failed".
    const QString word = status.empty() ? QStringLiteral("completed") : qs(status);
    return word.left(1).toUpper() + word.mid(1).toLower();
}

}  // namespace

IdentityHistoryTab::IdentityHistoryTab(DatabaseManager* db, QWidget* parent)
    : QWidget(parent), db_(db ? db : &DatabaseManager::instance()) {
    QVBoxLayout* layout = tab_column(this);
    QHBoxLayout* row = heading_card(
        layout, QStringLiteral("Identity Investigation History"),
        QStringLiteral("Persistent audit log of executed username and email searches across cases."), this);
    refresh_button_ = new QPushButton(QStringLiteral("Refresh History"), this);
    refresh_button_->setFixedHeight(32);
    row->addWidget(refresh_button_);

    table_ = make_result_table({QStringLiteral("Target Identifier"), QStringLiteral("Type"), QStringLiteral("Case ID"),
                                QStringLiteral("Started UTC"), QStringLiteral("Duration"), QStringLiteral("Action")},
                               0, this);
    layout->addWidget(table_, 1);

    connect(refresh_button_, &QPushButton::clicked, this, &IdentityHistoryTab::refresh);
    refresh();
}

void IdentityHistoryTab::set_active_case(const QString& case_id) {
    active_case_id_ = case_id.isEmpty() ? std::nullopt : std::optional<QString>(case_id);
    refresh();
}

void IdentityHistoryTab::refresh() {
    // Emptied before the query, so a failed read cannot leave the rows of the former case on
    // screen.
    table_->setRowCount(0);
    std::vector<InvestigationRun> runs;
    try {
        runs = db_->list_identity_runs(
            active_case_id_ ? std::optional<std::string>(active_case_id_->toStdString()) : std::nullopt, MAX_ROWS);
    } catch (const std::exception& e) {
        logger.warning(std::string("Could not read the identity history: ") + e.what());
        return;
    }
    table_->setRowCount(static_cast<int>(runs.size()));
    for (int row = 0; row < static_cast<int>(runs.size()); ++row) {
        const InvestigationRun& run = runs[static_cast<std::size_t>(row)];
        const QString target = qs(run.target_normalized.empty() ? run.target_raw : run.target_normalized);
        // A run stored without a type gets one from its target: an "@" makes it an email, anything
        // else a username. The cell shows it in capitals, while the signal below carries it
        // unchanged.
        const QString type = !run.target_type.empty()
                                 ? qs(run.target_type)
                                 : (target.contains(QLatin1Char('@')) ? QStringLiteral("email") : QStringLiteral("username"));
        table_->setItem(row, 0, coloured_item(target, Qt::white, target));
        table_->setItem(row, 1, new QTableWidgetItem(type.toUpper()));
        table_->setItem(row, 2, new QTableWidgetItem(case_text(run.case_id)));
        // The first 19 characters hold YYYY-MM-DDTHH:MM:SS, which drops fractions and zone; the T
        // becomes a space. A shorter or empty text is taken as it is, without an exception.
        table_->setItem(row, 3, new QTableWidgetItem(qs(run.started_at.substr(0, 19)).replace(QLatin1Char('T'), QLatin1Char(' '))));
        table_->setItem(row, 4, new QTableWidgetItem(status_word(run.status)));
        // Target and type are captured by value, since `runs` no longer exists when the button is
        // clicked.
        add_row_button(action_cell(table_, row, 5), QStringLiteral("Load ↗"), {},
                       [this, target, type] { emit load_identifier_requested(target, type); });
    }
    fit_button_column(table_, 5);
}

}  // namespace tz
