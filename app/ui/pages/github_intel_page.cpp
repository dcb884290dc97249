/*
 * Searches GitHub in one of six modes through a worker and shows, pages, exports and saves the
 * hits. begin_search() collects the query and filters, starts a new GitHubSearchWorker and
 * connects its signals to the slots that fill the table, report errors and restore the buttons.
 * One search runs at a time, guarded by searching_, which on_search_finished() clears.
 * current_mode_ and current_page_ follow the analyst, while search_mode_ and search_page_ keep
 * what the running search was asked for. Exports and the bulk save read current_results_, the last
 * result received, not the table.
 */
#include "app/ui/pages/github_intel_page.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/reporting/csv_text.h"
#include "app/reporting/report_file.h"
#include "app/storage/database.h"
#include "app/ui/dialogs/file_chooser.h"
#include "app/ui/theme/theme.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

const Logger logger("app.ui.pages.github_intel_page");

using M = GitHubSearchMode;

QString qs(const std::string& text) { return QString::fromStdString(text); }

struct ModeSpec {
    M mode;
    const char* button;
    const char* placeholder;
};

// An entry's index is also its button's id in mode_group_ and its place in mode_buttons_, so this
// order is the order on screen. In the button texts && shows as one ampersand, because Qt reads a
// single & as the mark of a shortcut key. A further mode also needs its columns in table_spec().
const std::array<ModeSpec, 6> MODES = {{
    {M::REPOSITORIES, "📦 Repositories", "Search public repositories (e.g. 'c2 framework', 'malware analysis')..."},
    {M::CODE, "💻 Source Code (PAT)",
     "Search source code (e.g. 'BEGIN RSA PRIVATE KEY', 'password =')... (PAT Required)"},
    {M::ISSUES, "🐛 Issues && PRs", "Search public issues & PRs (e.g. 'CVE-2024', 'vulnerability')..."},
    {M::COMMITS, "📜 Commits", "Search commit messages (e.g. 'removed secret', 'fix api key')..."},
    {M::USERS, "👤 Users && Orgs", "Search usernames or organizations (e.g. 'security-researcher')..."},
    {M::REPO_EXPLORER, "🔍 Repo Explorer", "Enter repository in 'owner/repo' format (e.g. 'jdoe/linux')..."},
}};

// actions_cell() gives this height to its buttons, and build_widgets() derives the row height from
// it: 24 + 4 + 12 = 40 pixels.
constexpr int ACTION_BUTTON_HEIGHT = 24;

const char* const QUOTA_BUTTON_STYLE =
    "font-family: 'Cascadia Code', 'Consolas', monospace; font-size: 11px; font-weight: 600; padding: 4px 10px;";

// Table columns per mode and the stretched one.
struct TableSpec {
    QStringList columns;
    // Index into columns, counted from 0: for repositories 4 is "Description".
    int stretched;
};

// The last column of each table is "Actions", which holds buttons and no text. The columns before
// it must match the cells of row_cells() in number and order: a code hit has four cells for the
// five columns listed here.
TableSpec table_spec(M mode) {
    switch (mode) {
        case M::REPOSITORIES:
            return {{"Repository", "Language", "Stars", "Forks", "Description", "License", "Updated", "Actions"}, 4};
        case M::CODE: return {{"File Name", "Repository", "Path", "SHA", "Actions"}, 2};
        case M::ISSUES: return {{"Title", "Repository", "State", "Author", "Comments", "Created", "Actions"}, 0};
        case M::COMMITS: return {{"Commit SHA", "Repository", "Author", "Date", "Message", "Actions"}, 4};
        case M::USERS: return {{"Username", "Type", "Profile URL", "Score", "Actions"}, 2};
        // An exploration has no table. The empty column list returned below makes fill_table()
        // stop before it would use -1 as a column.
        case M::REPO_EXPLORER: break;
    }
    return {{}, -1};
}

QString number(std::int64_t n) { return QString::number(n); }

// The cells of a hit's table row (without the actions cell).
QStringList row_cells(const GitHubItem& item) {
    // std::visit picks the overload by the type the variant holds, and it needs one for each
    // alternative, so a new kind of hit does not compile until it has its cells here.
    struct Cells {
        QStringList operator()(const GitHubRepoItem& r) const {
            // Long values are shortened for the table only: exports and saved findings are made
            // from the item itself. The date is cut at 10, the length of a date such as
            // 2024-05-01.
            return {qs(r.full_name), qs(r.language), QStringLiteral("★ ") + number(r.stars), number(r.forks),
                    qs(cp_left(r.description, 120)), qs(r.license_name), qs(cp_left(r.updated_at, 10))};
        }
        QStringList operator()(const GitHubCodeItem& c) const {
            return {qs(c.name), qs(c.repository_full_name), qs(c.path), qs(cp_left(c.sha, 8))};
        }
        QStringList operator()(const GitHubIssueItem& i) const {
            return {qs(i.title),      qs(i.repository_name), qs(to_upper(i.state)),
                    qs(i.author),     number(i.comments),    qs(cp_left(i.created_at, 10))};
        }
        QStringList operator()(const GitHubCommitItem& c) const {
            return {qs(c.sha), qs(c.repository_name), qs(c.author_name), qs(cp_left(c.author_date, 10)),
                    qs(c.message)};
        }
        QStringList operator()(const GitHubUserItem& u) const {
            return {qs(u.login), qs(u.user_type), qs(u.html_url), qs(format_real(u.score))};
        }
        // An exploration map yields no cells, in step with its empty column list.
        QStringList operator()(const json&) const { return {}; }
    };
    return std::visit(Cells{}, item);
}

// "Title/Name", "Type", "HTML URL", "Details" of a hit; none for an
// exploration map.
std::optional<std::array<std::string, 4>> csv_row(const GitHubItem& item) {
    using Row = std::optional<std::array<std::string, 4>>;
    // Four fields fit each kind of hit because whatever has no column of its own is joined into
    // "Details". A repository with 12 stars written in Rust gives "Stars: 12, Lang: Rust".
    struct Rows {
        Row operator()(const GitHubRepoItem& r) const {
            return Row{{r.full_name, "Repository", r.html_url,
                        "Stars: " + std::to_string(r.stars) + ", Lang: " + r.language}};
        }
        Row operator()(const GitHubCodeItem& c) const {
            return Row{{c.name, "Code", c.html_url, "Repo: " + c.repository_full_name + ", Path: " + c.path}};
        }
        Row operator()(const GitHubIssueItem& i) const {
            return Row{{i.title, "Issue/PR", i.html_url, "State: " + i.state + ", Author: " + i.author}};
        }
        Row operator()(const GitHubCommitItem& c) const {
            return Row{{c.sha, "Commit", c.html_url, "Author: " + c.author_name + ", Msg: " + c.message}};
        }
        Row operator()(const GitHubUserItem& u) const {
            // The type comes from the hit itself here, where the other kinds write a fixed word.
            return Row{{u.login, u.user_type, u.html_url, "Score: " + format_real(u.score)}};
        }
        Row operator()(const json&) const { return std::nullopt; }
    };
    return std::visit(Rows{}, item);
}

}  // namespace

// Without a database the process-wide one is used, and without a service the page makes its own.
// The service is held by a shared pointer because each search worker is given it as well. The
// widgets must exist before refresh_rate_limit(), which writes into the quota strip.
GitHubIntelPage::GitHubIntelPage(QWidget* parent, DatabaseManager* database, UiSeams seams, FileChooser* chooser,
                                 std::shared_ptr<GitHubService> service)
    : QWidget(parent),
      db_(database ? database : &DatabaseManager::instance()),
      seams_(seams),
      chooser_(chooser ? *chooser : system_file_chooser()),
      service_(service ? std::move(service) : std::make_shared<GitHubService>()) {
    build_widgets();
    refresh_rate_limit();
}

// worker_ is null until the first search. A worker still running is asked to stop and then waited
// for, so that it has ended before the members it was started from are destroyed. The wait lasts
// until the worker notices the request.
GitHubIntelPage::~GitHubIntelPage() {
    if (worker_) {
        worker_->cancel();
        worker_->wait();
    }
}

// Builds the page from top to bottom and connects the signals last, once the widgets they name
// exist. Qt's parent ownership frees the widgets, so the member pointers don't own them.
void GitHubIntelPage::build_widgets() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 20, 28, 20);
    layout->setSpacing(14);

    header_ = new PageHeader(QStringLiteral("GitHub Intelligence"),
                             QStringLiteral("Deep code repository exploration, commit tracking, source-code analysis, "
                                            "and contributor discovery via official GitHub REST API."),
                             {}, {}, QStringLiteral("GLOBAL INVESTIGATION"), this);
    layout->addWidget(header_);

    // Quota strip.
    rate_strip_ = new QFrame(this);
    // set_strip_colour() selects the frame by this name, so the name and the style sheet there
    // must change together.
    rate_strip_->setObjectName(QStringLiteral("rateStrip"));
    set_strip_colour(tokens::COLOR_SUCCESS);
    auto* strip = new QHBoxLayout(rate_strip_);
    strip->setContentsMargins(16, 8, 16, 8);
    strip->setSpacing(12);
    quota_icon_ = plain_label(QStringLiteral("⚡"), rate_strip_);
    quota_icon_->setFixedSize(24, 24);
    quota_icon_->setAlignment(Qt::AlignCenter);
    quota_icon_->setStyleSheet(QStringLiteral("font-size: 14px; background: transparent;"));
    quota_label_ = plain_label(QStringLiteral("Loading GitHub API status..."), rate_strip_);
    quota_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    quota_label_->setStyleSheet(QStringLiteral(
        "font-family: 'Segoe UI', 'Consolas', sans-serif; font-size: 12px; color: #d0f0db; font-weight: 600;"));
    refresh_quota_button_ = new QPushButton(QStringLiteral("Refresh Quota"), rate_strip_);
    refresh_quota_button_->setFixedHeight(28);
    refresh_quota_button_->setMinimumWidth(110);
    configure_token_button_ = new QPushButton(QStringLiteral("Configure Token"), rate_strip_);
    configure_token_button_->setFixedHeight(28);
    configure_token_button_->setMinimumWidth(125);
    for (QPushButton* b : {refresh_quota_button_, configure_token_button_}) {
        b->setStyleSheet(QString::fromUtf8(QUOTA_BUTTON_STYLE));
        b->setCursor(Qt::PointingHandCursor);
    }
    strip->addWidget(quota_icon_, 0, Qt::AlignVCenter);
    strip->addWidget(quota_label_, 1, Qt::AlignVCenter);
    strip->addWidget(refresh_quota_button_, 0, Qt::AlignVCenter);
    strip->addWidget(configure_token_button_, 0, Qt::AlignVCenter);
    layout->addWidget(rate_strip_);

    // Mode strip.
    auto* modes = new QFrame(this);
    modes->setProperty("class", QStringLiteral("card"));
    auto* mode_row = new QHBoxLayout(modes);
    mode_row->setContentsMargins(8, 6, 8, 6);
    mode_row->setSpacing(6);
    mode_group_ = new QButtonGroup(this);
    mode_group_->setExclusive(true);
    for (std::size_t i = 0; i < MODES.size(); ++i) {
        auto* button = new QPushButton(QString::fromUtf8(MODES[i].button), modes);
        button->setCheckable(true);
        button->setFixedHeight(30);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton:checked { background-color: #0b1e14; color: #00ff9d; "
                                             "border: 1px solid #00ff9d; font-weight: 700; }"));
        // The id is the index into MODES, which the idClicked handler uses to find the mode again.
        mode_group_->addButton(button, static_cast<int>(i));
        mode_row->addWidget(button);
        mode_buttons_[i] = button;
    }
    // Checking a button from code does not emit idClicked, so on_mode_clicked() does not run for
    // the first mode. Its placeholder is therefore set directly in the search card below.
    mode_buttons_[0]->setChecked(true);
    layout->addWidget(modes);

    // Search card.
    auto* card = new QFrame(this);
    card->setProperty("class", QStringLiteral("card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(16, 12, 16, 12);
    card_layout->setSpacing(10);
    auto* query_row = new QHBoxLayout();
    query_input_ = new QLineEdit(card);
    query_input_->setPlaceholderText(
        QStringLiteral("Search GitHub repositories by keyword, title, topic, or owner..."));
    search_button_ = new QPushButton(QStringLiteral("Search GitHub"), card);
    search_button_->setProperty("class", QStringLiteral("primaryBtn"));
    search_button_->setFixedHeight(34);
    search_button_->setCursor(Qt::PointingHandCursor);
    cancel_button_ = new QPushButton(QStringLiteral("Cancel"), card);
    cancel_button_->setFixedHeight(34);
    cancel_button_->setEnabled(false);
    query_row->addWidget(query_input_, 4);
    query_row->addWidget(search_button_);
    query_row->addWidget(cancel_button_);
    card_layout->addLayout(query_row);

    auto* filter_row = new QHBoxLayout();
    filter_row->setSpacing(8);
    owner_input_ = new QLineEdit(card);
    owner_input_->setPlaceholderText(QStringLiteral("Owner/Org (e.g. jdoe)"));
    language_input_ = new QLineEdit(card);
    language_input_->setPlaceholderText(QStringLiteral("Language (e.g. Rust)"));
    stars_input_ = new QLineEdit(card);
    stars_input_->setPlaceholderText(QStringLiteral("Stars (e.g. >100)"));
    scope_combo_ = new QComboBox(card);
    scope_combo_->addItems({QStringLiteral("All Fields"), QStringLiteral("name"), QStringLiteral("description"),
                            QStringLiteral("readme")});
    for (QWidget* w : std::initializer_list<QWidget*>{owner_input_, language_input_, stars_input_, scope_combo_}) {
        filter_row->addWidget(w, 1);
    }
    card_layout->addLayout(filter_row);
    layout->addWidget(card);

    progress_bar_ = new QProgressBar(this);
    progress_bar_->setFixedHeight(3);
    progress_bar_->setTextVisible(false);
    // A range from 0 to 0 makes Qt show a busy bar without a percentage, as the length of a search
    // is not known. The bar is visible only while a search runs.
    progress_bar_->setRange(0, 0);
    progress_bar_->hide();
    layout->addWidget(progress_bar_);

    status_label_ = plain_label(QStringLiteral("Ready. Select a search mode and enter search terms."), this);
    status_label_->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(tokens::TEXT_MUTED));
    layout->addWidget(status_label_);

    results_table_ = new QTableWidget(this);
    results_table_->setAlternatingRowColors(true);
    results_table_->verticalHeader()->setVisible(false);
    results_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_table_->setWordWrap(false);
    // Room for the 24 px action buttons, their cell's margins and the style
    // sheet's item padding (6 px above and below).
    results_table_->verticalHeader()->setDefaultSectionSize(ACTION_BUTTON_HEIGHT + 4 + 12);
    results_table_->setColumnCount(0);
    layout->addWidget(results_table_, 1);

    auto* bottom = new QHBoxLayout();
    prev_button_ = new QPushButton(QStringLiteral("◀ Previous"), this);
    page_label_ = plain_label(QStringLiteral("Page 1"), this);
    page_label_->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 600; color: %1;").arg(tokens::TEXT_SECONDARY));
    next_button_ = new QPushButton(QStringLiteral("Next ▶"), this);
    export_csv_button_ = new QPushButton(QStringLiteral("Export CSV"), this);
    export_json_button_ = new QPushButton(QStringLiteral("Export JSON"), this);
    save_button_ = new QPushButton(QStringLiteral("Save Findings to Case"), this);
    bottom->addWidget(prev_button_);
    bottom->addWidget(page_label_);
    bottom->addWidget(next_button_);
    bottom->addStretch();
    bottom->addWidget(export_csv_button_);
    bottom->addWidget(export_json_button_);
    bottom->addWidget(save_button_);
    // There is no result yet to page through, export or save. on_result_ready() enables these
    // buttons according to what arrives.
    for (QPushButton* b : {prev_button_, next_button_, export_csv_button_, export_json_button_, save_button_}) {
        b->setEnabled(false);
    }
    layout->addLayout(bottom);

    connect(refresh_quota_button_, &QPushButton::clicked, this, &GitHubIntelPage::refresh_rate_limit);
    connect(configure_token_button_, &QPushButton::clicked, this, [this] { emit navigate_to_settings(SETTINGS_PAGE); });
    // The group's ids were given out from the indexes of MODES, so the lookup stays inside the
    // array.
    connect(mode_group_, &QButtonGroup::idClicked, this,
            [this](int id) { on_mode_clicked(MODES[static_cast<std::size_t>(id)].mode); });
    connect(query_input_, &QLineEdit::returnPressed, this, &GitHubIntelPage::start_search);
    connect(search_button_, &QPushButton::clicked, this, &GitHubIntelPage::start_search);
    connect(cancel_button_, &QPushButton::clicked, this, &GitHubIntelPage::cancel_search);
    connect(prev_button_, &QPushButton::clicked, this, &GitHubIntelPage::prev_page);
    connect(next_button_, &QPushButton::clicked, this, &GitHubIntelPage::next_page);
    connect(export_csv_button_, &QPushButton::clicked, this, &GitHubIntelPage::export_csv);
    connect(export_json_button_, &QPushButton::clicked, this, &GitHubIntelPage::export_json);
    connect(save_button_, &QPushButton::clicked, this, &GitHubIntelPage::save_all_to_case);
}

// An empty id means that no case is active, and the save actions then only show a hint. The badge
// goes by the title alone: an empty title shows the global text.
void GitHubIntelPage::set_active_case(const QString& case_id, const QString& case_title) {
    active_case_id_ = case_id.isEmpty() ? std::nullopt : std::optional<QString>(case_id);
    active_case_title_ = case_title;
    header_->set_badge(case_title.isEmpty() ? QStringLiteral("GLOBAL INVESTIGATION")
                                            : QStringLiteral("ACTIVE CASE: %1").arg(case_title));
}

// ---- Quota ------------------------------------------------------------------------

void GitHubIntelPage::set_strip_colour(const char* colour) {
    // The #rateStrip selector keeps the border on the strip itself. QLabel derives from QFrame, so
    // a plain QFrame rule would also put a frame around the labels inside. The three texts fill %1
    // to %3 in one call, and the radius then takes %4, the lowest number left.
    rate_strip_->setStyleSheet(QStringLiteral("QFrame#rateStrip { background-color: %1; border: 1px solid %2; "
                                              "border-left: 4px solid %3; border-radius: %4px; }")
                                   .arg(tokens::SURFACE_CARD, tokens::BORDER_DEFAULT, colour)
                                   .arg(tokens::RADIUS_CARD));
}

// Asks the service on the calling thread and passes the answer to the slot that also receives the
// workers' updates. When the request throws, the failure is only logged and the strip keeps its
// last text, which is the loading text if nothing has arrived before.
void GitHubIntelPage::refresh_rate_limit() {
    try {
        on_rate_limit_updated(service_->fetch_rate_limit_status());
    } catch (const std::exception& e) {
        logger.warning(std::string("Could not show the GitHub quota: ") + e.what());
    }
}

void GitHubIntelPage::on_rate_limit_updated(const GitHubRateLimit& quota) {
    try {
        quota_label_->setText(QStringLiteral("GitHub API Quota: %1").arg(qs(quota.formatted_status())));
        // A signed-in quota is green whatever remains of it. Only without a token does the
        // remainder count: 9 requests left turn the strip to the warning colour, 10 keep it green.
        if (quota.is_authenticated) {
            quota_icon_->setText(QStringLiteral("🔑"));
            set_strip_colour(tokens::COLOR_SUCCESS);
        } else if (quota.remaining < 10) {
            quota_icon_->setText(QStringLiteral("⚠️"));
            set_strip_colour(tokens::COLOR_WARNING);
        } else {
            quota_icon_->setText(QStringLiteral("⚡"));
            set_strip_colour(tokens::COLOR_SUCCESS);
        }
    } catch (const std::exception& e) {
        logger.warning(std::string("Could not show the GitHub quota: ") + e.what());
    }
}

// ---- Modes and searches -------------------------------------------------------------

void GitHubIntelPage::on_mode_clicked(GitHubSearchMode mode) {
    // The table and current_results_ stay as they are, so the old hits can still be exported or
    // saved after a change of mode. A search already running goes on in its own mode, and
    // on_result_ready() compares the two.
    current_mode_ = mode;
    // Page numbers belong to one mode. Clicking the button of the mode already chosen resets the
    // page as well.
    current_page_ = 1;
    for (const ModeSpec& spec : MODES) {
        if (spec.mode == mode) query_input_->setPlaceholderText(QString::fromUtf8(spec.placeholder));
    }
    const bool repositories = mode == M::REPOSITORIES;
    // These two filters are sent for repositories only. Hiding them does not clear their text, so
    // it is there again when the analyst comes back to that mode.
    stars_input_->setVisible(repositories);
    scope_combo_->setVisible(repositories);
}

void GitHubIntelPage::start_search() { begin_search(current_page_); }

void GitHubIntelPage::prev_page() {
    // Paging counts from current_page_ and stops at 1. The new number is stored by begin_search(),
    // and only once a worker has been built for it.
    if (searching_ || current_page_ <= 1) return;
    begin_search(current_page_ - 1);
}

void GitHubIntelPage::next_page() {
    if (searching_) return;
    begin_search(current_page_ + 1);
}

// Starts a search for the given page. Returns false without starting one when a search is already
// running, when the query is blank or when the setup throws, and true once the worker has been
// started. Exceptions are caught here because Qt does not support letting them out of a slot.
bool GitHubIntelPage::begin_search(int page) {
    if (searching_) return false;
    try {
        const QString query = query_input_->text().trimmed();
        if (query.isEmpty()) {
            seams_.notifier->warning(this, QStringLiteral("Empty Query"),
                                     QStringLiteral("Please enter a search query or repository target."));
            return false;
        }
        GitHubFilters filters;
        // Blank fields are left out of the map, so the service gets only filters that have a
        // value.
        auto put = [&filters](const char* key, const QString& value) {
            if (const QString v = value.trimmed(); !v.isEmpty()) filters[key] = v.toStdString();
        };
        put("owner", owner_input_->text());
        put("language", language_input_->text());
        // The stars and scope fields keep their text while hidden. Without this check, a ">100"
        // typed for repositories would also go along with a search for commits.
        if (current_mode_ == M::REPOSITORIES) {
            put("stars", stars_input_->text());
            // The first entry of the box stands for no restriction, so it is not sent as a scope.
            if (scope_combo_->currentText() != QLatin1String("All Fields")) put("scope", scope_combo_->currentText());
        }
        // Only the explorer takes the query as an owner/repo target. The other modes pass no
        // target.
        const std::optional<std::string> repo_target =
            current_mode_ == M::REPO_EXPLORER ? std::optional<std::string>(query.toStdString()) : std::nullopt;

        // The last worker has reported its end, so replacing it does not wait.
        worker_.reset();
        worker_ = std::make_unique<GitHubSearchWorker>(service_, current_mode_, query.toStdString(), filters, page,
                                                       PER_PAGE, repo_target);
        // Each worker brings its own signal object, so connecting anew for each search does not
        // make a slot run twice.
        GitHubSearchWorkerSignals* out = worker_->worker_signals();
        connect(out, &GitHubSearchWorkerSignals::result_ready, this, &GitHubIntelPage::on_result_ready);
        connect(out, &GitHubSearchWorkerSignals::rate_limit_updated, this, &GitHubIntelPage::on_rate_limit_updated);
        connect(out, &GitHubSearchWorkerSignals::error, this, &GitHubIntelPage::on_search_error);
        connect(out, &GitHubSearchWorkerSignals::cancelled, this, &GitHubIntelPage::on_search_cancelled);
        connect(out, &GitHubSearchWorkerSignals::finished, this, &GitHubIntelPage::on_search_finished);

        // The page is taken over only now, after the worker was built, so a failure before this
        // point leaves the paging where it was. search_page_ and search_mode_ then stay fixed
        // until the next search, whatever the analyst clicks in the meantime.
        current_page_ = page;
        search_page_ = page;
        search_mode_ = current_mode_;
        search_button_->setEnabled(false);
        cancel_button_->setEnabled(true);
        progress_bar_->show();
        status_label_->setText(QStringLiteral("Querying GitHub API (%1)...").arg(qs(to_value(current_mode_))));
        // Set before start(), so that on_search_finished(), which clears it, comes after it in any
        // case.
        searching_ = true;
        worker_->start();
        return true;
    } catch (const std::exception& e) {
        logger.error(std::string("Could not start the GitHub search: ") + e.what());
        searching_ = false;
        // No worker will report an end for a search that failed to start, so the buttons and the
        // busy bar are put back by hand.
        on_search_finished();
        return false;
    }
}

// Only asks the worker to stop. searching_ stays true until the finished signal arrives, so a new
// search can't replace a worker that is still running.
void GitHubIntelPage::cancel_search() {
    if (!searching_ || !worker_) return;
    worker_->cancel();
    status_label_->setText(QStringLiteral("Cancelling GitHub search..."));
}

void GitHubIntelPage::on_result_ready(const GitHubSearchResult& result) {
    try {
        // The result is kept before the table is filled, because exports and the bulk save work on
        // it. shown_page_ is what on_search_cancelled() falls back to.
        current_results_ = result;
        shown_page_ = search_page_;
        fill_table(result);
        const int total = result.total_count;
        const int count = static_cast<int>(result.items.size());
        // Shown under the page and mode it was asked for; paging goes on
        // from it only while the analyst has not moved to another mode or page.
        status_label_->setText(QStringLiteral("Found %1 total result(s). Displaying %2 on page %3.")
                                   .arg(total)
                                   .arg(count)
                                   .arg(search_page_));
        page_label_->setText(QStringLiteral("Page %1").arg(search_page_));
        // A repository result that arrives after the analyst has moved to issues is shown, but
        // both paging buttons stay off, as paging would start a search in the new mode. Clicking
        // the same mode again has this effect too once the result's page is above 1, since it sets
        // current_page_ back to 1.
        const bool continues = result.mode == current_mode_ && search_page_ == current_page_;
        prev_button_->setEnabled(continues && search_page_ > 1);
        // A next page needs a full page now and hits beyond it. If PER_PAGE were 30 and the total
        // 95, page 3 would cover 90 and allow a fourth, whose 5 hits then end the paging. The wide
        // type keeps the product from overflowing an int.
        next_button_->setEnabled(continues && count >= PER_PAGE &&
                                 static_cast<long long>(search_page_) * PER_PAGE < total);
        for (QPushButton* b : {export_csv_button_, export_json_button_, save_button_}) b->setEnabled(count > 0);
    } catch (const std::exception& e) {
        logger.error(std::string("Could not show the GitHub results: ") + e.what());
    }
}

// A missing token is recognised by the wording of the message, in upper or lower case, so the text
// that the service sends is part of the contract here. That case offers the way to the settings,
// and other errors get a plain dialog. The buttons are restored by on_search_finished(), not here.
void GitHubIntelPage::on_search_error(const QString& message) {
    status_label_->setText(QStringLiteral("Error: %1").arg(message));
    if (message.toLower().contains(QLatin1String("requires authentication"))) {
        const bool open = seams_.notifier->question(
            this, QStringLiteral("GitHub Token Required"),
            message + QStringLiteral(
                          "\n\nWould you like to open Settings to configure your GitHub Personal Access Token now?"),
            true);
        if (open) emit navigate_to_settings(SETTINGS_PAGE);
    } else {
        seams_.notifier->critical(this, QStringLiteral("GitHub Search Error"), message);
    }
}

// With page 2 on show, "Next" sets current_page_ to 3. Cancelling puts it back to 2, so the
// following "Next" asks for page 3 again. The page is left alone when there is no earlier result,
// when that result is of another mode, or when the analyst has changed the mode or page since the
// search began.
void GitHubIntelPage::on_search_cancelled() {
    status_label_->setText(QStringLiteral("Search cancelled by analyst."));
    // The table still shows the last result: paging goes on from its page, so
    // that a cancelled "Next" does not skip a page.
    if (current_results_ && current_results_->mode == current_mode_ && current_mode_ == search_mode_ &&
        current_page_ == search_page_) {
        current_page_ = shown_page_;
    }
}

// The one place where a search ends for the page. It also runs when begin_search() fails, so it
// must not rely on a worker being there.
void GitHubIntelPage::on_search_finished() {
    searching_ = false;
    search_button_->setEnabled(true);
    cancel_button_->setEnabled(false);
    progress_bar_->hide();
}

// ---- Table ------------------------------------------------------------------------------

void GitHubIntelPage::fill_table(const GitHubSearchResult& result) {
    // Rows and columns are removed along with the contents, so that the cell widgets and column
    // settings of the previous mode do not carry over into a table with other columns.
    results_table_->clear();
    results_table_->setRowCount(0);
    results_table_->setColumnCount(0);
    const TableSpec spec = table_spec(result.mode);
    if (spec.columns.isEmpty()) return;  // an exploration is counted, not shown

    results_table_->setColumnCount(static_cast<int>(spec.columns.size()));
    results_table_->setHorizontalHeaderLabels(spec.columns);
    // The short columns take their contents' width, so that the stretched
    // one gets the rest of the row.
    QHeaderView* header = results_table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(spec.stretched, QHeaderView::Stretch);
    // The buttons are in the last column: index 7 of the eight for repositories, which leaves 0 to
    // 6 for the text cells.
    const int actions = static_cast<int>(spec.columns.size()) - 1;
    header->setSectionResizeMode(actions, QHeaderView::Fixed);

    results_table_->setRowCount(static_cast<int>(result.items.size()));
    for (int row = 0; row < static_cast<int>(result.items.size()); ++row) {
        const GitHubItem& item = result.items[static_cast<std::size_t>(row)];
        const QStringList cells = row_cells(item);
        // The second condition keeps text out of the actions column, whatever number of cells a
        // hit returns. The table takes ownership of the items.
        for (int col = 0; col < cells.size() && col < actions; ++col) {
            results_table_->setItem(row, col, new QTableWidgetItem(cells[col]));
        }
        QWidget* cell = actions_cell(item);
        // The table becomes the parent of the cell, which had none until now, and deletes it when
        // the row goes.
        results_table_->setCellWidget(row, actions, cell);
        // Sized under the window's style sheet, and never squeezed.
        cell->ensurePolished();
        for (QPushButton* b : cell->findChildren<QPushButton*>()) b->setMinimumWidth(b->sizeHint().width());
        cell->layout()->invalidate();
        // The style sheet's item padding (10 px a side) also narrows a cell widget.
        results_table_->setColumnWidth(actions, cell->layout()->minimumSize().width() + 24);
    }
}

// Builds the "Open", "Copy" and "+ Case" buttons for one hit. The cell is returned without a
// parent, and the caller hands it to the table.
QWidget* GitHubIntelPage::actions_cell(const GitHubItem& item) {
    const QString url = qs(github_item_url(item));
    auto* cell = new QWidget();
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(6);
    auto* open = new QPushButton(QStringLiteral("Open ↗"), cell);
    auto* copy = new QPushButton(QStringLiteral("Copy"), cell);
    auto* save = new QPushButton(QStringLiteral("+ Case"), cell);
    save->setToolTip(QStringLiteral("Save finding into active case"));
    for (QPushButton* b : {open, copy, save}) {
        make_compact(b, ACTION_BUTTON_HEIGHT);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    }
    // Only a strict http or https address with a host reaches the browser.
    open->setEnabled(is_web_link(url));
    // The handlers capture the address, and the save handler the whole hit, by value. They
    // therefore do not depend on current_results_, which the next search replaces.
    connect(open, &QPushButton::clicked, this, [this, url] { open_web_link(url, *seams_.links); });
    connect(copy, &QPushButton::clicked, this, [this, url] { seams_.clipboard->set_text(url); });
    connect(save, &QPushButton::clicked, this, [this, item] { save_hit(item); });
    return cell;
}

// ---- Saving ---------------------------------------------------------------------------------

void GitHubIntelPage::save_hit(const GitHubItem& item) {
    // The case is looked up at the click, not when the row was built, so a hit goes into the case
    // that is active now.
    if (!active_case_id_) {
        seams_.notifier->information(this, QStringLiteral("No Active Case"),
                                     QStringLiteral("No active case is currently selected. Activate a case in "
                                                    "'Investigations' to save findings directly."));
        return;
    }
    try {
        // The service converts lists, so the single hit is wrapped in one and the first finding is
        // taken.
        const std::vector<Finding> findings =
            service_->convert_items_to_findings({item}, active_case_id_->toStdString());
        // An empty conversion, a refused save and an exception all fall through to the same error
        // dialog below. Only a stored finding returns early.
        if (!findings.empty() && db_->save_finding(findings.front())) {
            seams_.notifier->information(this, QStringLiteral("Finding Saved"),
                                         QStringLiteral("Saved '%1' into case.").arg(qs(findings.front().title)));
            return;
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Could not save the GitHub finding: ") + e.what());
    }
    seams_.notifier->critical(this, QStringLiteral("Save Error"), QStringLiteral("Failed to save finding into database."));
}

void GitHubIntelPage::save_all_to_case() {
    if (!active_case_id_) {
        seams_.notifier->information(
            this, QStringLiteral("No Active Case"),
            QStringLiteral("Please activate an investigation case in 'Investigations' before saving findings."));
        return;
    }
    // Saves the hits of the page last received, not all hits that GitHub counted for the query.
    if (!current_results_ || current_results_->items.empty()) return;
    int saved = 0;
    try {
        for (const Finding& f : service_->convert_to_findings(*current_results_, active_case_id_->toStdString())) {
            // Only findings for which save_finding() returns true are counted, so the number in
            // the message can be lower than the number of hits shown.
            if (db_->save_finding(f)) ++saved;
        }
    } catch (const std::exception& e) {
        logger.error(std::string("Could not save the GitHub findings: ") + e.what());
    }
    // A case without a title is named by its id, which is known to be set at this point.
    const QString name = active_case_title_ && !active_case_title_->isEmpty() ? *active_case_title_ : *active_case_id_;
    seams_.notifier->information(
        this, QStringLiteral("Findings Saved"),
        QStringLiteral("Successfully saved %1 GitHub finding(s) into active case: %2").arg(saved).arg(name));
}

// ---- Exports ---------------------------------------------------------------------------------

void GitHubIntelPage::export_csv() {
    write_export(QStringLiteral("CSV"), QStringLiteral("Export GitHub Results to CSV"),
                 QStringLiteral("github_intelligence.csv"), QStringLiteral("CSV Files (*.csv)"));
}

void GitHubIntelPage::export_json() {
    write_export(QStringLiteral("JSON"), QStringLiteral("Export GitHub Results to JSON"),
                 QStringLiteral("github_intelligence.json"), QStringLiteral("JSON Files (*.json)"));
}

// Shared by both exports. It writes the last result received, even if the analyst has moved to
// another mode since. An empty path means that the file dialog was cancelled, and nothing is
// written or reported. A kind other than "CSV" is written as JSON.
void GitHubIntelPage::write_export(const QString& kind, const QString& caption, const QString& name,
                                   const QString& filter) {
    if (!current_results_ || current_results_->items.empty()) return;
    const QString path = chooser_.save_file_name(this, caption, name, filter);
    if (path.isEmpty()) return;
    const GitHubSearchResult& result = *current_results_;
    try {
        QString done;
        if (kind == QLatin1String("CSV")) {
            std::string out;
            append_csv_record(out, std::array<std::string, 4>{"Title/Name", "Type", "HTML URL", "Details"});
            int rows = 0;
            for (const GitHubItem& item : result.items) {
                // An exploration map gives no record, so an export of nothing else holds just the
                // header line and reports 0 results.
                if (const auto row = csv_row(item)) {
                    append_csv_record(out, *row);
                    ++rows;
                }
            }
            // The records already carry their line ends, so they are written unchanged, while the
            // JSON text below uses those of the platform.
            write_report_file(path.toStdString(), out, LineEnds::AsWritten);
            // The rows written: an exploration map has none.
            done = QStringLiteral("Saved %1 results to:\n%2").arg(rows).arg(path);
        } else {
            json items = json::array();
            for (const GitHubItem& item : result.items) {
                if (const json* exploration = std::get_if<json>(&item)) {
                    // An exploration goes in as one string that holds its JSON text, not as a
                    // nested object, so a reader of the file has to parse that string once more.
                    // Other hits are added as objects of their own.
                    items.push_back(dump_json(*exploration));
                } else {
                    items.push_back(github_item_to_json(item));
                }
            }
            const json document = {{"query", result.query}, {"mode", to_value(result.mode)}, {"items", items}};
            write_report_file(path.toStdString(), dump_json(document, 2, true), LineEnds::Platform);
            done = QStringLiteral("Saved results to:\n%1").arg(path);
        }
        // Reached only when the file was written without an exception. Otherwise the handler below
        // shows the error and no success message appears.
        seams_.notifier->information(this, QStringLiteral("Export Complete"), done);
    } catch (const std::exception& e) {
        seams_.notifier->critical(this, QStringLiteral("Export Error"),
                                  QStringLiteral("Failed to export %1: %2").arg(kind, QString::fromUtf8(e.what())));
    }
}

}  // namespace tz
