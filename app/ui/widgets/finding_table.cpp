/*
 * Shows a list of findings in a table that can be filtered and sorted, and one finding in a modal
 * inspector. The model holds the list and a vector of indices into it, one per shown row, so
 * filtering and sorting rearrange the indices and leave the list as it is. A new list empties the
 * rows first, then the category choices are rebuilt, and that ends in the filter pass which fills
 * the rows again. Typing a keyword or choosing a category enters at the filter pass, while a
 * header click goes straight to the model's sort and keeps the selection. Selection, double-click
 * and context menu turn a row back into a Finding copy, which is what the inspector receives.
 */
#include "app/ui/widgets/finding_table.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "app/core/json_text.h"
#include "app/ui/theme/tokens.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

// The values index HEADERS and COLUMN_TEXT, so the order here must match both. CONFIDENCE has to
// stay last before COLUMN_COUNT, because COLUMN_TEXT ends just before it.
enum Column { TARGET, CATEGORY, TITLE, SUMMARY, PROVIDER, CONFIDENCE, COLUMN_COUNT };

const char* const HEADERS[COLUMN_COUNT] = {
    "Target", "Category", "Observation Title", "Summary Value & Details", "Source Provider", "Confidence"};

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A missing source becomes the empty string, which fails the prefix test below and so gets no
// browser action.
std::string source_of(const Finding& finding) { return finding.source_url.value_or(std::string()); }

// Only a source that is an http(s) address is offered to the browser.
bool offers_browser_link(const std::string& url) {
    const bool web_prefix = url.starts_with("http://") || url.starts_with("https://");
    return web_prefix && is_web_link(qs(url));
}

// The view need not end in a zero byte, so its length is passed along.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text field behind each column before CONFIDENCE, which is a value with a name and not a text
// of the list.
const FindingList::Text COLUMN_TEXT[COLUMN_COUNT - 1] = {FindingList::TARGET_VALUE, FindingList::CATEGORY,
                                                         FindingList::TITLE, FindingList::SUMMARY_VALUE,
                                                         FindingList::PROVIDER};

// The column must lie in 0 to CONFIDENCE; there is no check here. sort_rows keeps the returned
// views in its keys, so the list must stay unchanged while it sorts.
std::string_view cell_text(const FindingList& list, std::size_t finding, int column) {
    if (column == CONFIDENCE) return member_name(list.confidence(finding));
    return list.text(finding, COLUMN_TEXT[column]);
}

// A list of records that nothing else holds is freed on a worker thread when
// it is large: freeing 100,000 records takes the GUI thread a good part of a
// second. Packed lists are freed in a few steps wherever they end.
constexpr std::size_t FREE_ON_WORKER_FROM = 5000;

// Takes the list by value and expects it to be moved in: a copy left with the caller would raise
// the use count to 2, and the list would then simply end here on the calling thread. A sole list
// of 4,999 records also ends here, one of 5,000 goes to the pool.
void let_go(FindingList list) {
    if (list.holds_records() && list.use_count() == 1 && list.size() >= FREE_ON_WORKER_FROM) {
        // Assigning an empty list drops the records while the task runs, so their release does not
        // depend on where the lambda itself is destroyed.
        QThreadPool::globalInstance()->start([list = std::move(list)]() mutable { list = FindingList(); });
    }
}

bool is_ascii(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Independent of the locale, and bytes outside A to Z pass unchanged, so multi-byte UTF-8
// sequences stay intact.
char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `field`, with its ASCII letters lower-cased, contains `needle`
// (lower-case ASCII).
bool ascii_folded_contains(std::string_view field, std::string_view needle) {
    // Only the field is folded here; the needle must already be lower-case. An empty needle is
    // found in a non-empty field, which found_in relies on for a query without ASCII characters.
    return std::search(field.begin(), field.end(), needle.begin(), needle.end(),
                       [](char hay, char n) { return ascii_lower_char(hay) == n; }) != field.end();
}

// The only characters that Unicode lower-cases to something holding ASCII:
// U+0130 (to "i" and a combining dot) and U+212A, the Kelvin sign (to "k").
bool lowers_into_ascii(std::string_view field) {
    return field.find("\xC4\xB0") != std::string_view::npos ||
           field.find("\xE2\x84\xAA") != std::string_view::npos;
}

// The keyword query, lower-cased once.
struct Query {
    // Trimmed and lower-cased, so a keyword of spaces alone is empty and filters nothing.
    QString text;
    std::string utf8;
    bool ascii = true;
    std::string ascii_run;  // the query's longest run of ASCII characters

    explicit Query(const QString& keyword) : text(keyword.trimmed().toLower()) {
        utf8 = text.toStdString();
        ascii = is_ascii(utf8);
        // Each pass takes the ASCII run starting at `at` and then skips the byte that ended it;
        // the further bytes of a multi-byte character give runs of length 0. For "café bar" the
        // runs are "caf" (3) and " bar" (4), so " bar" is kept. The longest run rules out the most
        // fields before the costly Unicode step.
        for (std::size_t at = 0; at < utf8.size();) {
            std::size_t end = at;
            while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80) ++end;
            if (end - at > ascii_run.size()) ascii_run = utf8.substr(at, end - at);
            at = end + 1;
        }
    }

    bool empty() const { return text.isEmpty(); }

    // Whether the lower-cased field contains the query. Lower-casing keeps
    // ASCII characters ASCII and, but for the two characters above, every
    // other character outside ASCII, so such fields are searched in place
    // for an ASCII query, and must hold the query's ASCII run for any other;
    // the rest goes through Qt's Unicode lower-casing.
    bool found_in(std::string_view field) const {
        const bool plain = is_ascii(field);
        if (plain && !ascii) return false;  // a lower-cased ASCII text stays ASCII
        // Here a folded search of the bytes is exact for an ASCII query, whether it hits or
        // misses.
        if (plain || !lowers_into_ascii(field)) {
            if (ascii) return ascii_folded_contains(field, utf8);
            // For a query with other characters the run is a necessary condition only: a miss
            // settles it, a hit still has to pass the full comparison below.
            if (!ascii_folded_contains(field, ascii_run)) return false;
        } else if (ascii && ascii_folded_contains(field, utf8)) {
            // With one of the two special characters in the field a hit is still sure, but a miss
            // is not: a field holding "5" and the Kelvin sign fails the byte search for "5k", yet
            // matches once Qt has lower-cased it.
            return true;
        }
        return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size())).toLower().contains(text);
    }
};

}  // namespace

// The shown rows over the widget's list: indices into the list, filtered and
// sorted.
class FindingTableModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    const FindingList& findings() const { return findings_; }

    // Replaces the list; no row is shown until the next rebuild.
    void replace(FindingList findings) {
        // The indices in rows_ belong to the old list, so the list and the rows must change within
        // the same reset.
        beginResetModel();
        std::swap(findings_, findings);
        rows_.clear();
        endResetModel();
        // After the swap the parameter holds the old list. It is moved on, so that let_go can see
        // whether this was the last holder.
        let_go(std::move(findings));
    }
    // The row must be below rowCount(); it is not checked. The result is a copy, so it outlives a
    // later replace or rebuild.
    Finding at(int row) const { return findings_[rows_[static_cast<std::size_t>(row)]]; }

    // A flat table: a valid parent is a cell, and cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : COLUMN_COUNT;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < COLUMN_COUNT) {
            return QString::fromLatin1(HEADERS[section]);
        }
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const std::size_t finding = rows_[static_cast<std::size_t>(index.row())];
        const int column = index.column();
        if (role == Qt::DisplayRole) return qs(cell_text(findings_, finding, column));
        if (role == Qt::ToolTipRole) return tooltip(finding, column);
        return {};
    }

    // Re-selects the rows that pass the filters, in list order, then sorts
    // them by the given column and direction.
    void rebuild(const Query& query, const std::string& category, bool all_categories, int column,
                 Qt::SortOrder order) {
        // A reset makes the view drop its selection, so a changed filter loses the selected row,
        // whereas sort() keeps it.
        beginResetModel();
        rows_.clear();
        const FindingList& list = findings_;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!all_categories && list.text(i, FindingList::CATEGORY) != category) continue;
            // The whole keyword must occur within one of these five fields; a match cannot span
            // two of them, and the confidence is not searched.
            if (!query.empty() && !query.found_in(list.text(i, FindingList::TARGET_VALUE)) &&
                !query.found_in(list.text(i, FindingList::CATEGORY)) &&
                !query.found_in(list.text(i, FindingList::TITLE)) &&
                !query.found_in(list.text(i, FindingList::SUMMARY_VALUE)) &&
                !query.found_in(list.text(i, FindingList::PROVIDER))) {
                continue;
            }
            // Rows are pushed in list order, which the stable sort then keeps among equal cells.
            rows_.push_back(static_cast<std::uint32_t>(i));
        }
        sort_rows(column, order);
        endResetModel();
    }

    // Called by the view when the analyst clicks a header. Stable, so rows
    // with equal cells keep their present order; the selection follows its
    // finding.
    void sort(int column, Qt::SortOrder order) override {
        // Must come before the persistent indexes are read: the selection model turns its
        // selection into persistent indexes on this signal.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        // Notes which finding each persistent index stands for, since the sort is about to
        // overwrite rows_.
        std::vector<std::uint32_t> finding_of;
        finding_of.reserve(static_cast<std::size_t>(before.size()));
        for (const QModelIndex& index : before)
            finding_of.push_back(rows_[static_cast<std::size_t>(index.row())]);

        sort_rows(column, order);

        // Without persistent indexes there is nothing to move, and the table over the whole list
        // is not allocated.
        if (!before.isEmpty()) {
            // The inverse of rows_, from list index to new row; filtered-out findings stay at -1
            // and are not looked up, as the sort only permutes the shown rows. If rows_ goes from
            // {4, 0, 2} to {0, 2, 4}, a selection on row 0 stood for finding 4, and row_of[4]
            // moves it to row 2.
            std::vector<int> row_of(findings_.size(), -1);
            for (std::size_t row = 0; row < rows_.size(); ++row) row_of[rows_[row]] = static_cast<int>(row);
            QModelIndexList after;
            after.reserve(before.size());
            for (qsizetype i = 0; i < before.size(); ++i) {
                after << index(row_of[finding_of[static_cast<std::size_t>(i)]], before[i].column());
            }
            changePersistentIndexList(before, after);
        }
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

private:
    // Sorts on keys that carry the first 16 bytes of each cell, so that most
    // comparisons stay within the key array; byte order of UTF-8 is code
    // point order.
    void sort_rows(int column, Qt::SortOrder order) {
        // Without a valid sort column the rows keep their present order, which after a rebuild is
        // list order.
        if (column < 0 || column >= COLUMN_COUNT) return;
        struct Key {
            std::uint64_t high;
            std::uint64_t low;
            std::string_view text;
            std::uint32_t finding;
        };
        // Packs eight bytes with the first one highest, so comparing the integers compares the
        // bytes from left to right. Places past the end count as zero: "ab" gives
        // 0x6162000000000000 and "abc" gives 0x6162630000000000, so the shorter text sorts first.
        auto prefix_word = [](std::string_view text, std::size_t from) {
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                const std::size_t at = from + i;
                word = (word << 8) | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
            }
            return word;
        };
        std::vector<Key> keys;
        keys.reserve(rows_.size());
        for (std::uint32_t finding : rows_) {
            const std::string_view text = cell_text(findings_, finding, column);
            keys.push_back({prefix_word(text, 0), prefix_word(text, 8), text, finding});
        }
        auto less = [](const Key& a, const Key& b) {
            if (a.high != b.high) return a.high < b.high;
            if (a.low != b.low) return a.low < b.low;
            // Equal words do not prove equal texts: both may go on past 16 bytes, or one may end
            // in real zero bytes that look like padding.
            return a.text < b.text;
        };
        if (order == Qt::AscendingOrder) {
            std::stable_sort(keys.begin(), keys.end(), less);
        } else {
            // Swapping the arguments, instead of reversing an ascending result, keeps rows with
            // equal cells in their present order in this direction too.
            std::stable_sort(keys.begin(), keys.end(),
                             [&](const Key& a, const Key& b) { return less(b, a); });
        }
        for (std::size_t row = 0; row < keys.size(); ++row) rows_[row] = keys[row].finding;
    }

    QVariant tooltip(std::size_t finding, int column) const {
        const FindingList& list = findings_;
        switch (column) {
            case TARGET:
                return QStringLiteral("Target: ") + qs(list.text(finding, FindingList::TARGET_VALUE));
            case CATEGORY:
                return qs(list.text(finding, FindingList::CATEGORY));
            case TITLE:
                return qs(list.text(finding, FindingList::TITLE)) + QStringLiteral("\nTimestamp: ") +
                       qs(Finding::display_time_of(list.text(finding, FindingList::TIMESTAMP_UTC)));
            case SUMMARY:
                return qs(list.text(finding, FindingList::SUMMARY_VALUE)) +
                       QStringLiteral("\n\nDouble-click to inspect raw payload.");
            case PROVIDER: {
                const std::string_view source = list.text(finding, FindingList::SOURCE_URL);
                return QStringLiteral("Provider: ") + qs(list.text(finding, FindingList::PROVIDER)) +
                       QStringLiteral("\nSource: ") +
                       (source.empty() ? QStringLiteral("Direct Observation") : qs(source));
            }
            default:
                return {};
        }
    }

    FindingList findings_;
    // One list index per shown row, each below findings_.size(); replace() clears them along with
    // the list they refer to.
    std::vector<std::uint32_t> rows_;
};

FindingTableWidget::FindingTableWidget(QWidget* parent, UiSeams seams)
    : QWidget(parent), seams_(seams), model_(new FindingTableModel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* filter_bar = new QHBoxLayout();
    filter_bar->setSpacing(10);
    keyword_ = new QLineEdit(this);
    keyword_->setPlaceholderText(
        QStringLiteral("Filter observations by keyword, target, provider, or summary..."));
    filter_bar->addWidget(keyword_, 3);
    category_ = new QComboBox(this);
    category_->addItem(QString::fromLatin1(ALL_CATEGORIES));
    filter_bar->addWidget(category_, 1);
    count_ = plain_label(QStringLiteral("0 observations"), this);
    count_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
                              .arg(QLatin1String(tokens::TEXT_MUTED)));
    filter_bar->addWidget(count_);
    layout->addLayout(filter_bar);

    table_ = new QTableView(this);
    table_->setModel(model_);
    // A view does not take ownership of its delegate, so the table is made its parent.
    table_->setItemDelegate(new PlainTooltipDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    // One line per cell, cut at the last character that fits (a wrapping view
    // cuts at the last word break, which leaves "harbor-…" of a host name).
    table_->setWordWrap(false);
    table_->verticalHeader()->setVisible(false);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = table_->horizontalHeader();
    for (const auto& [column, width] :
         {std::pair{TARGET, 140}, {CATEGORY, 140}, {TITLE, 180}, {PROVIDER, 150}}) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, width);
    }
    header->setSectionResizeMode(SUMMARY, QHeaderView::Stretch);
    header->setSectionResizeMode(CONFIDENCE, QHeaderView::ResizeToContents);
    // Header clicks now reach the model's sort(). apply_filters reads the same sort indicator, so
    // a rebuilt table keeps the chosen column and direction.
    table_->setSortingEnabled(true);
    layout->addWidget(table_);

    // The signals are connected last: the first addItem above already changes the current index,
    // and apply_filters needs count_ and table_ to exist.
    connect(keyword_, &QLineEdit::textChanged, this, &FindingTableWidget::apply_filters);
    connect(category_, &QComboBox::currentIndexChanged, this, &FindingTableWidget::apply_filters);
    // setModel creates the selection model, so this has to follow it; another setModel call would
    // need the connection made anew.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FindingTableWidget::on_selection_changed);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) inspect(model_->at(index.row()));
    });
    connect(table_, &QTableView::customContextMenuRequested, this, &FindingTableWidget::open_context_menu);
}

FindingTableWidget::~FindingTableWidget() = default;

void FindingTableWidget::set_findings(FindingList findings) {
    // This leaves the table without rows; rebuild_categories fills it again through apply_filters.
    model_->replace(std::move(findings));
    rebuild_categories();
}

void FindingTableWidget::add_finding(Finding finding) {
    // The present list may be shared, so a new one is built with the new finding at index 0. Each
    // call copies all the records, so many findings are better passed to set_findings at once.
    std::vector<Finding> list;
    list.reserve(model_->findings().size() + 1);
    list.push_back(std::move(finding));
    for (Finding f : model_->findings()) list.push_back(std::move(f));
    set_findings(std::move(list));
}

const FindingList& FindingTableWidget::findings() const { return model_->findings(); }

int FindingTableWidget::shown_count() const { return model_->rowCount(); }

Finding FindingTableWidget::shown_finding(int row) const { return model_->at(row); }

void FindingTableWidget::rebuild_categories() {
    // Read before the box is cleared, so that the analyst's choice survives a new list.
    const QString remembered = category_->currentText();
    const FindingList& list = model_->findings();
    // Both containers hold views into the list's own text, which stays unchanged until this method
    // returns.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> categories;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view category = list.text(i, FindingList::CATEGORY);
        // Findings with an empty category get no entry of their own and show up under "All
        // Categories".
        if (!category.empty() && seen.insert(category).second) categories.push_back(category);
    }
    std::sort(categories.begin(), categories.end());  // by code point (UTF-8 byte order)
    {
        // Clearing and refilling would otherwise run the filters on a half-filled box.
        const QSignalBlocker blocker(category_);
        category_->clear();
        category_->addItem(QString::fromLatin1(ALL_CATEGORIES));
        for (const std::string_view category : categories) category_->addItem(qs(category));
        // A category that the new list no longer has falls back to index 0, "All Categories".
        const int again = category_->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
        category_->setCurrentIndex(again >= 0 ? again : 0);
    }
    // Called directly because the box's signals were blocked, and needed even when the choice is
    // unchanged, as the model has no rows after a replace.
    apply_filters();
}

void FindingTableWidget::apply_filters() {
    const QString category = category_->currentText();
    const QHeaderView* header = table_->horizontalHeader();
    // Reads the keyword, category and sort indicator afresh, so it can serve any of its callers
    // without arguments.
    model_->rebuild(Query(keyword_->text()), category.toStdString(),
                    category == QLatin1String(ALL_CATEGORIES), header->sortIndicatorSection(),
                    header->sortIndicatorOrder());
    count_->setText(QStringLiteral("%1 observations").arg(model_->rowCount()));
}

void FindingTableWidget::on_selection_changed() {
    const QModelIndexList selected = table_->selectionModel()->selectedIndexes();
    // A cleared selection emits nothing, so listeners keep the finding they had.
    if (selected.isEmpty()) return;
    // With single selection of whole rows all the indexes share one row, so the first is enough.
    // The copy stays valid even if a listener replaces the list during the signal.
    const Finding finding = model_->at(selected.first().row());
    emit finding_selected(finding);
}

void FindingTableWidget::open_context_menu(const QPoint& pos) {
    const QModelIndex index = table_->indexAt(pos);
    if (!index.isValid()) return;
    // The finding and its texts are copied now because the menu stays open after this method
    // returns, and the list or the row order may change meanwhile.
    const Finding finding = model_->at(index.row());
    const QString summary = qs(finding.summary_value);
    const QString target = qs(finding.target_value);
    const QString source = qs(source_of(finding));

    auto* menu = new QMenu(this);
    // popup() does not wait for the menu to close, so the menu has to delete itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    Clipboard* clipboard = seams_.clipboard;
    menu->addAction(QStringLiteral("Copy Summary Value"), menu,
                    [clipboard, summary] { clipboard->set_text(summary); });
    menu->addAction(QStringLiteral("Copy Target"), menu,
                    [clipboard, target] { clipboard->set_text(target); });
    menu->addAction(QStringLiteral("Copy Source URL"), menu,
                    [clipboard, source] { clipboard->set_text(source); });
    menu->addSeparator();
    // A source that is not a web link can still be copied above, but gets no open action.
    if (offers_browser_link(source.toStdString())) {
        LinkOpener* links = seams_.links;
        menu->addAction(QStringLiteral("Open Source URL in Browser"), menu,
                        [links, source] { open_web_link(source, *links); });
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Inspect Full Evidence Details..."), this,
                    [this, finding] { inspect(finding); });
    // The position is relative to the viewport, not to the table with its header, so it is mapped
    // from there.
    menu->popup(table_->viewport()->mapToGlobal(pos));
}

void FindingTableWidget::inspect(const Finding& finding) {
    // The dialog lives on the stack and ends when run() returns; it works on its own copy of the
    // finding.
    FindingDetailDialog dialog(finding, this, seams_);
    seams_.dialogs->run(dialog);
}

FindingDetailDialog::FindingDetailDialog(const Finding& finding, QWidget* parent, UiSeams seams)
    : QDialog(parent), finding_(finding), seams_(seams) {
    setWindowTitle(QStringLiteral("Evidence Inspector — ") + qs(finding_.title));
    resize(680, 520);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    provenance_ = new QFrame(this);
    provenance_->setProperty("class", "subtleCard");
    auto* lines = new QVBoxLayout(provenance_);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(4);
    // Rich-text lines: a bold label and the escaped value.
    auto add_line = [&](const QString& label, const QString& value) {
        auto* line = new QLabel(provenance_);
        line->setTextFormat(Qt::RichText);
        // Both values go in through one arg() call, so a "%1" or "%2" inside a finding's text is
        // not taken for a placeholder. Escaping keeps markup in the value from being rendered.
        line->setText(QStringLiteral("<b>%1</b> %2").arg(label, escape_html(value)));
        lines->addWidget(line);
        return line;
    };
    const std::string source = source_of(finding_);
    add_line(QStringLiteral("Title:"), qs(finding_.title));
    add_line(QStringLiteral("Target:"),
             qs(finding_.target_value) + QStringLiteral(" (") + qs(finding_.category) + QStringLiteral(")"));
    add_line(QStringLiteral("Provider / Source:"), qs(finding_.provider));
    if (!source.empty()) add_line(QStringLiteral("Source URL:"), qs(source));
    add_line(QStringLiteral("Collection Time:"), qs(finding_.display_time()));
    add_line(QStringLiteral("Confidence Level:"), qs(member_name(finding_.confidence)));
    // The limitations can be unset or set to an empty text; neither gets a line.
    if (finding_.limitations && !finding_.limitations->empty()) {
        QLabel* line = add_line(QStringLiteral("Known Limitations:"), qs(*finding_.limitations));
        line->setWordWrap(true);
        line->setStyleSheet(QStringLiteral("color: #d29922;"));
    }
    layout->addWidget(provenance_);

    auto* raw_title = plain_label(QStringLiteral("Raw Protocol Data / Attributes:"), this);
    raw_title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(raw_title);

    raw_view_ = new QPlainTextEdit(this);
    raw_view_->setReadOnly(true);
    raw_view_->setPlainText(finding_.raw_data.empty() ? QStringLiteral("(No structured raw data)")
                                                      : qs(dump_json(finding_.raw_data, 2, true)));
    layout->addWidget(raw_view_, 1);

    auto* buttons = new QHBoxLayout();
    copy_ = new QPushButton(QStringLiteral("Copy JSON"), this);
    connect(copy_, &QPushButton::clicked, this,
            [this] { seams_.clipboard->set_text(raw_view_->toPlainText()); });
    buttons->addWidget(copy_);
    // Otherwise open_ stays nullptr, which is how callers of open_button() can tell that there is
    // no link.
    if (offers_browser_link(source)) {
        open_ = new QPushButton(QStringLiteral("Open Source URL in Browser"), this);
        // The address is captured by value, since `source` ends with the constructor.
        connect(open_, &QPushButton::clicked, this,
                [this, url = qs(source)] { open_web_link(url, *seams_.links); });
        buttons->addWidget(open_);
    }
    buttons->addStretch();
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setProperty("class", "primaryBtn");
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
}

}  // namespace tz
