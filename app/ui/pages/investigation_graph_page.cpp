/*
 * Draws the relationships of a case as nodes on a circle joined by lines, and lets the user
 * filter, search, inspect and trace them. A chosen case is read into all_, apply_filter copies the
 * wanted edges to filtered_, and draw rebuilds the scene from that. Line i of the drawing is
 * always filtered_[i], and a node's index is its place in nodes_, so the inspector and the path
 * tracing can go from a drawn item back to its data. Metrics, paths and centrality come from a
 * graph that the service builds anew from filtered_ at each use. The scene owns the node items, so
 * nodes_ and by_name_ are valid only until the next replace_scene.
 */
#include "app/ui/pages/investigation_graph_page.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <unordered_map>

#include "app/config/constants.h"
#include "app/ui/pages/page_support.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const QString BAR_LABEL_STYLE = QStringLiteral("font-weight: 600; color: #8b949e;");
const QString INFO_START = QStringLiteral("Click an entity or run path routing to inspect network topology.");
const QColor PATH_COLOR(0x00, 0xff, 0x66);
const QColor NEXUS_COLOR(0xff, 0x00, 0x7f);
// An upper limit: a graph with fewer ranked nodes lists just those it has.
constexpr int TOP_NEXUS = 5;

// The edge-type filter's entries; the other relationship types are seen only
// under "All Edge Types".
struct FilterEntry {
    const char* text;
    const char* value;  // nullptr: no filter
};
// The values are compared with to_value of each relationship's type, so they must match its
// spelling exactly; otherwise the filter leaves an empty drawing. The unfiltered entry comes first
// and is therefore the one in force at the start.
constexpr FilterEntry EDGE_FILTERS[] = {
    {"All Edge Types", nullptr},
    {"Resolves To (DNS)", "resolves_to"},
    {"Subdomain Of", "subdomain_of"},
    {"Nameserver", "uses_nameserver"},
    {"Mail Exchanger", "advertises_mx"},
    {"Correlated With (EERE)", "correlated_with"},
    {"Historical Link (Wayback)", "historical_link"},
};

struct LegendEntry {
    const char* name;
    const char* color;
};
// Used for the legend row alone; the drawing code on this page does not read these colours.
constexpr LegendEntry LEGEND[] = {
    {"Domain", "#00ff66"},    {"IP Address", "#58a6ff"},  {"ASN", "#bc8cff"},     {"Nameserver", "#39d353"},
    {"Mail Host", "#f0883e"}, {"Certificate", "#e3b341"}, {"Profile", "#db61a2"},
};

QFrame* make_bar(QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setProperty("class", QStringLiteral("card"));
    return bar;
}

QLabel* bar_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = plain_label(text, parent);
    label->setStyleSheet(style);
    return label;
}

// A selector that shows as much of a long entry as its share of the row
// allows, instead of widening the row.
QComboBox* make_selector(int minimum_width, QWidget* parent) {
    auto* selector = new QComboBox(parent);
    // The size hint then does not grow with the entries. A long case title would otherwise raise
    // the width that resizeEvent adds up and make the bar wrap early.
    selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    selector->setMinimumWidth(minimum_width);
    return selector;
}

}  // namespace

// Guesses a node's type from its name alone, ignoring case and outer blanks. The first matching
// test wins, so their order is part of the result, and a name that matches none, even an empty
// one, is a "domain".
QString infer_node_type(const QString& name) {
    const QString n = name.trimmed().toLower();
    const bool digit = std::any_of(n.begin(), n.end(), [](QChar c) { return c.isDigit(); });
    // The digit is required so that a plain word beginning with "as" is not taken for a network
    // number: "AS64500" passes.
    if (n.startsWith(QLatin1String("as")) && digit) return QStringLiteral("asn");
    if (n.startsWith(QLatin1String("http://")) || n.startsWith(QLatin1String("https://")))
        return QStringLiteral("profile");
    if (digit && (n.count(QLatin1Char('.')) == 3 || n.contains(QLatin1Char(':'))))
        return QStringLiteral("ip");
    // Tested before the mail words, so a name containing both kinds counts as a name server.
    if (n.contains(QLatin1String("ns"))) return QStringLiteral("ns");
    if (n.contains(QLatin1String("mail")) || n.contains(QLatin1String("smtp")) ||
        n.contains(QLatin1String("mx")))
        return QStringLiteral("mx");
    return QStringLiteral("domain");
}

// Builds the widgets from top to bottom, then connects them, and loads the cases last. The page is
// usable without a case: the members that belong to a drawing stay empty until one is made.
InvestigationGraphPage::InvestigationGraphPage(QWidget* parent, DatabaseManager* db, UiSeams seams)
    : QWidget(parent), cases_(db), seams_(seams) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(12);

    header_ =
        new PageHeader(QStringLiteral("Advanced Knowledge Graph Workbench (AKGW)"),
                       QLatin1String(GraphService::library_name) +
                           QStringLiteral("-backed topology analyzing shortest paths, degree centrality, and "
                                          "multi-vector infrastructure relationships."),
                       {}, {}, QStringLiteral("ANALYSIS"), this);
    layout->addWidget(header_);

    // Each bar holds two groups side by side, or one above the other when
    // the page is too narrow for both (see resizeEvent). Their width in one
    // row is no minimum of the page: the page can be narrowed until they wrap.
    auto* controls = make_bar(this);
    controls->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    controls_ = new QBoxLayout(QBoxLayout::LeftToRight, controls);
    controls_->setContentsMargins(14, 8, 14, 8);
    controls_->setSpacing(10);
    auto* selectors = new QHBoxLayout();
    selectors->setSpacing(10);
    selectors->addWidget(bar_label(QStringLiteral("Case:"), BAR_LABEL_STYLE, controls));
    case_selector_ = make_selector(200, controls);
    selectors->addWidget(case_selector_, 1);
    selectors->addWidget(bar_label(QStringLiteral("Filter:"), BAR_LABEL_STYLE, controls));
    edge_filter_ = new QComboBox(controls);
    for (const FilterEntry& entry : EDGE_FILTERS) {
        // The unfiltered entry carries an invalid QVariant, which apply_filter tells apart from a
        // type by isValid.
        edge_filter_->addItem(QString::fromUtf8(entry.text),
                              entry.value ? QVariant(QString::fromUtf8(entry.value)) : QVariant());
    }
    selectors->addWidget(edge_filter_);
    search_ = new QLineEdit(controls);
    search_->setPlaceholderText(QStringLiteral("Find node by keyword..."));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(200);
    selectors->addWidget(search_);
    // Both groups get the same stretch, so in one row they share the spare width equally.
    controls_->addLayout(selectors, 1);
    auto* view_buttons = new QHBoxLayout();
    view_buttons->setSpacing(10);
    // Pushes the view buttons to the right edge; the highlight buttons in the second bar have
    // their stretch at the end and stay on the left.
    view_buttons->addStretch(1);
    zoom_in_ = new QPushButton(QStringLiteral("+ Zoom In"), controls);
    zoom_out_ = new QPushButton(QStringLiteral("- Zoom Out"), controls);
    fit_ = new QPushButton(QStringLiteral("Fit to View"), controls);
    for (QPushButton* button : {zoom_in_, zoom_out_, fit_}) view_buttons->addWidget(button);
    controls_->addLayout(view_buttons, 1);
    layout->addWidget(controls);

    auto* algorithms = make_bar(this);
    algorithms->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    algorithms_ = new QBoxLayout(QBoxLayout::LeftToRight, algorithms);
    algorithms_->setContentsMargins(14, 8, 14, 8);
    algorithms_->setSpacing(10);
    auto* routing = new QHBoxLayout();
    routing->setSpacing(10);
    routing->addWidget(bar_label(QStringLiteral("Path Routing:"),
                                 QStringLiteral("font-weight: 700; color: #58a6ff;"), algorithms));
    source_ = make_selector(160, algorithms);
    source_->setPlaceholderText(QStringLiteral("Source Entity..."));
    routing->addWidget(source_, 1);
    routing->addWidget(
        bar_label(QStringLiteral("➔"), QStringLiteral("color: #8b949e; font-weight: bold;"), algorithms));
    target_ = make_selector(160, algorithms);
    target_->setPlaceholderText(QStringLiteral("Target Entity..."));
    routing->addWidget(target_, 1);
    trace_ = new QPushButton(QStringLiteral("⚡ Trace Shortest Path"), algorithms);
    trace_->setStyleSheet(QStringLiteral("background-color: %1; color: #0d1117; font-weight: 700;")
                              .arg(QLatin1String(COLOR_ACCENT_PRIMARY)));
    routing->addWidget(trace_);
    algorithms_->addLayout(routing, 1);
    auto* highlights = new QHBoxLayout();
    highlights->setSpacing(10);
    highlights->addSpacing(6);  // with the bar's spacing, 16 pixels after the trace button
    centrality_ = new QPushButton(QStringLiteral("🎯 Highlight Central Nexus"), algorithms);
    highlights->addWidget(centrality_);
    reset_ = new QPushButton(QStringLiteral("Reset Highlights"), algorithms);
    highlights->addWidget(reset_);
    highlights->addStretch(1);
    algorithms_->addLayout(highlights, 1);
    layout->addWidget(algorithms);

    auto* legend = new QHBoxLayout();
    legend->setSpacing(14);
    legend->addWidget(bar_label(QStringLiteral("Entity Legend:"),
                                QStringLiteral("color: #8b949e; font-size: 11px; font-weight: 600;"), this));
    for (const LegendEntry& entry : LEGEND) {
        legend->addWidget(bar_label(
            QStringLiteral("● ") + QString::fromUtf8(entry.name),
            QStringLiteral("color: %1; font-size: 11px; font-weight: 600;").arg(QLatin1String(entry.color)),
            this));
    }
    legend->addStretch(1);
    layout->addLayout(legend);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    view_ = new ZoomableGraphicsView(splitter);
    splitter->addWidget(view_);
    auto* inspector = make_bar(splitter);
    inspector->setFixedWidth(320);
    auto* inspector_layout = new QVBoxLayout(inspector);
    inspector_layout->setSpacing(10);
    auto* title = plain_label(QStringLiteral("Knowledge Graph Inspector"), inspector);
    title->setProperty("class", QStringLiteral("sectionTitle"));
    inspector_layout->addWidget(title);
    // Rich text for its bold headings; every value put in is escaped.
    info_ = new QLabel(INFO_START, inspector);
    info_->setTextFormat(Qt::RichText);
    info_->setWordWrap(true);
    info_->setStyleSheet(QStringLiteral("color: #8b949e; font-size: 12px;"));
    inspector_layout->addWidget(info_);
    inspector_layout->addWidget(bar_label(
        QStringLiteral("Topology Metrics:"),
        QStringLiteral("color: #58a6ff; font-weight: 600; font-size: 12px; margin-top: 4px;"), inspector));
    metrics_ = bar_label({}, QStringLiteral("color: #c9d1d9; font-size: 11px;"), inspector);
    // Fills the label through the same method as later updates, so the wording is kept in one
    // place.
    set_metrics(0, 0, 0);
    inspector_layout->addWidget(metrics_);
    inspector_layout->addWidget(bar_label(
        QStringLiteral("Connections & Routing Path:"),
        QStringLiteral("color: #c9d1d9; font-weight: 600; font-size: 12px; margin-top: 6px;"), inspector));
    connections_ = new QPlainTextEdit(inspector);
    connections_->setReadOnly(true);
    connections_->setPlaceholderText(
        QStringLiteral("Direct links or shortest path hops will appear here..."));
    inspector_layout->addWidget(connections_, 1);
    splitter->addWidget(inspector);
    splitter->setSizes({750, 250});
    // Spare width goes to the drawing, as the inspector has a fixed width.
    splitter->setStretchFactor(0, 1);
    layout->addWidget(splitter, 1);

    // Connections are made only now that all widgets exist. Filling the edge filter above changes
    // its current index, and with the signal already connected that would run apply_filter and
    // draw before there was a view.
    connect(view_, &ZoomableGraphicsView::scale_changed, this, [this](double scale) { scale_labels(scale); });
    connect(case_selector_, &QComboBox::currentIndexChanged, this, [this] { load_selected_case(); });
    connect(edge_filter_, &QComboBox::currentIndexChanged, this, [this] { apply_filter(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { search_nodes(text); });
    connect(zoom_in_, &QPushButton::clicked, this, [this] { view_->zoom(ZOOM_IN); });
    connect(zoom_out_, &QPushButton::clicked, this, [this] { view_->zoom(ZOOM_OUT); });
    connect(fit_, &QPushButton::clicked, this, [this] { view_->fit_to_view(); });
    connect(trace_, &QPushButton::clicked, this, [this] { trace_shortest_path(); });
    connect(centrality_, &QPushButton::clicked, this, [this] { highlight_central_nodes(); });
    connect(reset_, &QPushButton::clicked, this, [this] { reset_highlights(); });

    // Comes last because it can lead to a drawing, which needs every widget and the connection
    // that keeps the labels in step with the zoom.
    refresh();
}

InvestigationGraphPage::~InvestigationGraphPage() {
    // The scene's items read the lines while they exist.
    view_->setScene(nullptr);
    scene_.reset();
    lines_.reset();
}

void InvestigationGraphPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A bar whose two groups do not fit side by side stacks them, rather
    // than cutting the buttons' texts.
    const QMargins page = layout()->contentsMargins();
    // Each bar is decided separately, so one may be stacked while the other still fits in a row.
    for (QBoxLayout* bar : {controls_, algorithms_}) {
        const QMargins margins = bar->contentsMargins();
        // Adds up the width of a single row. The page margins (28 + 28), bar margins (14 + 14) and
        // one gap (10) make 94; with groups of 700 and 350 the bar needs 1144, so a page 1100 wide
        // stacks it. One gap is enough because a bar holds exactly two groups.
        int needed = page.left() + page.right() + margins.left() + margins.right() + bar->spacing();
        // The hints are those of the groups, not of the bar, so they do not depend on the current
        // direction and the choice cannot flip back and forth at one width.
        for (int i = 0; i < bar->count(); ++i) needed += bar->itemAt(i)->sizeHint().width();
        bar->setDirection(width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

// Reloads the case list and, if a case is selected, its graph too, so newly stored relationships
// appear even when the selection has not changed. When the list cannot be reloaded, the drawing is
// left alone.
void InvestigationGraphPage::refresh() {
    if (!reload_case_selector(this, *seams_.notifier, cases_, case_selector_,
                              QStringLiteral("Select a Case to View Graph..."), case_label_with_findings))
        return;
    // Index 0 is the "Select a Case" entry, which has no graph to load.
    if (case_selector_->currentIndex() > 0) load_selected_case();
}

void InvestigationGraphPage::load_selected_case() {
    const QString case_id = case_selector_->currentData().toString();
    // An entry without an id is the prompt, not a case: the view gets an empty scene and the
    // inspector asks for a choice.
    if (case_id.isEmpty()) {
        replace_scene();
        info_->setText(QStringLiteral("Select a case from the dropdown above to load its graph."));
        connections_->clear();
        set_metrics(0, 0, 0);
        return;
    }
    std::vector<Relationship> relationships;
    // The read goes into a local list, so a failure is reported and leaves all_ and the present
    // drawing as they were.
    try {
        relationships = cases_.get_relationships_for_case(case_id.toStdString());
    } catch (const std::exception& error) {
        report_read_failure(this, *seams_.notifier, error);
        return;
    }
    load_relationships(std::move(relationships));
}

// Takes over the full list and keeps it unfiltered in all_, so changing the filter later redraws
// without reading the database again.
void InvestigationGraphPage::load_relationships(std::vector<Relationship> relationships) {
    all_ = std::move(relationships);
    apply_filter();
}

// Rebuilds filtered_ from all_ and draws at once. The two steps belong together: show_node uses
// line numbers as indices into filtered_, so a changed list with the old lines would show the
// wrong relationships.
void InvestigationGraphPage::apply_filter() {
    const QVariant wanted = edge_filter_->currentData();
    filtered_.clear();
    if (!wanted.isValid()) {
        filtered_ = all_;
    } else {
        const std::string type = wanted.toString().toStdString();
        for (const Relationship& r : all_) {
            if (to_value(r.relationship_type) == type) filtered_.push_back(r);
        }
    }
    draw();
}

// Puts an empty scene in the view and forgets the old drawing. Afterwards lines_ is null until
// draw creates it again, which is why its users test it first.
void InvestigationGraphPage::replace_scene() {
    auto scene = std::make_unique<QGraphicsScene>();
    // The view does not own its scene, so scene_ must keep it alive. Switching the view first
    // means it is never left on a scene that is being deleted.
    view_->setScene(scene.get());
    // The old items go before the lines they read.
    scene_ = std::move(scene);
    lines_.reset();
    // The items these pointed to were deleted with the old scene.
    nodes_.clear();
    by_name_.clear();
}

// Replaces the whole drawing with one made from filtered_: path selectors, metrics, nodes, then
// lines. With no edges it shows only a note, leaves both selectors empty and creates no lines.
void InvestigationGraphPage::draw() {
    replace_scene();
    source_->clear();
    target_->clear();
    if (filtered_.empty()) {
        QGraphicsSimpleTextItem* note =
            scene_->addSimpleText(QStringLiteral("No matching relationship edges found."));
        note->setBrush(QColor(0x8b, 0x94, 0x9e));
        set_metrics(0, 0, 0);
        view_->reset_zoom();  // the note at its own size
        return;
    }

    // This graph serves the metrics only. The nodes below are numbered from filtered_ itself,
    // because the service trims names and the drawing keeps them as stored.
    const RelationshipGraph graph = graph_.build_relationship_graph(filtered_);
    const GraphAnalyticsResult metrics = graph_.calculate_metrics(graph);
    set_metrics(metrics.node_count, metrics.edge_count, metrics.connected_components_count);

    // Nodes in the order of their first appearance, names as stored.
    std::vector<const std::string*> names;
    std::vector<std::pair<int, int>> ends;  // per relationship: (source, target) node indices
    ends.reserve(filtered_.size());
    // The keys are views of, and names holds pointers to, strings inside filtered_. Both stay
    // valid because filtered_ is not changed while drawing.
    std::unordered_map<std::string_view, int> index_of;
    // Gives each distinct name the next free index and returns the earlier index for a repeat. The
    // edges a-b, b-c and a-c become (0,1), (1,2) and (0,2), with names a, b, c.
    const auto intern = [&](const std::string& name) {
        const auto [it, added] = index_of.try_emplace(name, static_cast<int>(names.size()));
        if (added) names.push_back(&name);
        return it->second;
    };
    for (const Relationship& r : filtered_) {
        // The source is numbered in a statement of its own. With both calls as arguments of
        // emplace_back their order would be unspecified, and so would the order of first
        // appearance.
        const int source = intern(r.source_node);
        ends.emplace_back(source, intern(r.target_node));
    }

    // The path selectors list the names by code point (UTF-8 byte order).
    std::vector<const std::string*> by_code_point = names;
    // Sorts a copy of the pointers, so names keeps the order that the node indices refer to.
    std::sort(by_code_point.begin(), by_code_point.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(by_code_point.size()));
    for (const std::string* name : by_code_point) sorted << qs(*name);
    source_->addItems(sorted);
    target_->addItems(sorted);
    // Leaves both selectors without a choice, so their prompts show and trace_shortest_path can
    // tell that nothing was picked.
    source_->setCurrentIndex(-1);
    target_->setCurrentIndex(-1);

    const int n = static_cast<int>(names.size());
    // The circle grows with the node count: 5 nodes give 160 and are raised to 180, 20 nodes give
    // 640. From 6 nodes on, each has about 201 units of the circumference, so large graphs do not
    // crowd.
    const double radius = std::max(180.0, 32.0 * n);
    nodes_.reserve(static_cast<std::size_t>(n));
    by_name_.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString name = qs(*names[static_cast<std::size_t>(i)]);
        // The index must equal the node's position in nodes_, as the lines and the inspector look
        // nodes up by it. The name serves as both id and label.
        auto* node = new NodeItem(
            i, name, name, infer_node_type(name), [this](NodeItem& item) { show_node(item); },
            [this](NodeItem& item) {
                // While the nodes are being placed lines_ is still null, so moves are ignored; the
                // lines are later added at the final positions.
                if (lines_) lines_->node_moved(item.index(), item.pos());
            });
        // Spaces the nodes evenly from the right-hand side. Four nodes land at (180,0), (0,180),
        // (-180,0) and (0,-180). Here n is at least 1, since an empty list has already returned.
        const double angle = 2.0 * std::numbers::pi * i / n;
        node->setPos(radius * std::cos(angle), radius * std::sin(angle));
        node->label_item()->setVisible(labels_shown_);  // set again once fitted
        // From here on the scene owns the node; nodes_ and by_name_ only refer to it.
        scene_->addItem(node);
        nodes_.push_back(node);
        by_name_.insert(name, node);
    }

    lines_ = std::make_unique<GraphLines>(*scene_);
    // Adds one line per relationship in the order of filtered_, without merging parallel ones.
    // That makes a line's number usable as an index into filtered_.
    for (const auto& [source, target] : ends) {
        lines_->add(source, target, nodes_[static_cast<std::size_t>(source)]->pos(),
                    nodes_[static_cast<std::size_t>(target)]->pos());
    }
    lines_->finish();
    view_->fit_to_view();
}

void InvestigationGraphPage::set_metrics(std::int64_t nodes, std::int64_t edges, std::int64_t components) {
    metrics_->setText(
        QStringLiteral("Nodes: %1 | Edges: %2 | Components: %3").arg(nodes).arg(edges).arg(components));
}

// Shows the labels only from LABEL_SCALE upwards. The state is remembered so that zoom steps on
// the same side of the limit skip the loop, and so that draw can give new nodes the current
// setting.
void InvestigationGraphPage::scale_labels(double scale) {
    const bool shown = scale >= NodeItem::LABEL_SCALE;
    if (shown == labels_shown_) return;
    labels_shown_ = shown;
    for (NodeItem* node : nodes_) node->label_item()->setVisible(shown);
}

// Fills the inspector for one node: its name and type, then one row for each line that touches it.
void InvestigationGraphPage::show_node(const NodeItem& node) {
    // Both values go in with one arg call. In chained calls, a "%2" inside an entity's name would
    // be taken for the second placeholder.
    info_->setText(QStringLiteral("<b>Selected Entity:</b><br/>%1<br/><b>Type:</b> %2")
                       .arg(escape_html(node.label()), escape_html(node.node_type().toUpper())));
    QStringList lines;
    if (lines_) {
        for (int i : lines_->lines_of(node.index())) {
            const Relationship& r = filtered_[static_cast<std::size_t>(i)];
            const QString type = QStringLiteral("[%1]").arg(qs(to_value(r.relationship_type)));
            const QString confidence = QStringLiteral("(%1)").arg(qs(r.confidence));
            // The arrow tells the direction seen from this node, and the row names the other end.
            // A relationship from a node to itself is shown as outgoing.
            if (lines_->source_node(static_cast<std::size_t>(i)) == node.index()) {
                lines << QStringLiteral("➔ ") + type + QLatin1Char(' ') + qs(r.target_node) +
                             QLatin1Char(' ') + confidence;
            } else {
                lines << QStringLiteral("⬅ ") + type + QLatin1Char(' ') + qs(r.source_node) +
                             QLatin1Char(' ') + confidence;
            }
        }
    }
    // This box takes plain text, so the names need no escaping here.
    connections_->setPlainText(lines.isEmpty() ? QStringLiteral("No direct edges recorded.")
                                               : lines.join(QLatin1Char('\n')));
}

// Clears the marks on nodes and lines but leaves the inspector's text in place.
void InvestigationGraphPage::reset_highlights() {
    for (NodeItem* node : nodes_) node->set_highlighted(false);
    if (lines_) lines_->reset_highlights();
}

void InvestigationGraphPage::trace_shortest_path() {
    // Trimmed to match the names in the service's graph. Two entries that differ only in outer
    // blanks therefore count as identical below.
    const QString src = source_->currentText().trimmed();
    const QString dst = target_->currentText().trimmed();
    if (src.isEmpty() || dst.isEmpty()) {
        seams_.notifier->warning(this, QStringLiteral("Path Routing"),
                                 QStringLiteral("Please select both Source and Target entities."));
        return;
    }
    if (src == dst) {
        seams_.notifier->information(this, QStringLiteral("Path Routing"),
                                     QStringLiteral("Source and Target entities are identical."));
        return;
    }
    // Built from the filtered edges, so a path can use only relationships that are on screen;
    // another filter may give another path or none.
    const RelationshipGraph graph = graph_.build_relationship_graph(filtered_);
    const std::vector<std::string> path =
        graph_.find_shortest_path(graph, src.toStdString(), dst.toStdString(), true);
    // Done before the result is looked at, so an earlier path does not stay lit when this search
    // finds none.
    reset_highlights();
    if (path.empty()) {
        connections_->setPlainText(
            QStringLiteral("No connected path exists between '%1' and '%2'.").arg(src, dst));
        seams_.notifier->information(this, QStringLiteral("Path Routing"),
                                     QStringLiteral("No path found between %1 and %2.").arg(src, dst));
        return;
    }

    // The service gives trimmed names; a drawn name that differs (blanks
    // around it) has no place on the path and stays as it is.
    std::vector<int> on_path;  // node indices, -1 where the drawing has no such name
    for (const std::string& name : path) {
        NodeItem* node = by_name_.value(qs(name), nullptr);
        if (node) node->set_highlighted(true, PATH_COLOR);
        on_path.push_back(node ? node->index() : -1);
    }
    std::vector<int> hops;
    if (lines_) {
        for (std::size_t step = 0; step + 1 < on_path.size(); ++step) {
            const int a = on_path[step];
            const int b = on_path[step + 1];
            if (a < 0 || b < 0) continue;
            // Collects every line between the two nodes in either direction. If A resolves to B
            // and B is also correlated with A, both lines light up for that single step.
            for (int i : lines_->lines_of(a)) {
                const int s = lines_->source_node(static_cast<std::size_t>(i));
                const int t = lines_->target_node(static_cast<std::size_t>(i));
                if ((s == a && t == b) || (s == b && t == a)) hops.push_back(i);
            }
        }
        lines_->highlight(hops);
    }

    // The hop count is one less than the number of names: three names make 2 hops. The path is not
    // empty here, so the subtraction cannot wrap around.
    QStringList text = {QStringLiteral("=== SHORTEST PATH TRACED (%1 HOPS) ===").arg(path.size() - 1),
                        QStringLiteral("Source: ") + src, QStringLiteral("Target: ") + dst, QString(),
                        QStringLiteral("Path Routing Sequence:")};
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The number is filled in before the name is appended, so a percent sign in a name is not
        // read as a placeholder.
        text << QStringLiteral("  [%1] ").arg(i + 1) + qs(path[i]);
    }
    connections_->setPlainText(text.join(QLatin1Char('\n')));
}

// Marks up to TOP_NEXUS nodes in the order the service ranks them and lists their scores, counting
// only edges that pass the current filter.
void InvestigationGraphPage::highlight_central_nodes() {
    const RelationshipGraph graph = graph_.build_relationship_graph(filtered_);
    const GraphAnalyticsResult metrics = graph_.calculate_metrics(graph);
    reset_highlights();
    // With nothing ranked, old highlights are gone but the inspector keeps its text.
    if (metrics.top_nodes_by_centrality.empty()) return;
    QStringList text = {QStringLiteral("=== TOP INFRASTRUCTURE NEXUS NODES (DEGREE CENTRALITY) ==="),
                        QString()};
    const std::size_t count = std::min<std::size_t>(TOP_NEXUS, metrics.top_nodes_by_centrality.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [name, score] = metrics.top_nodes_by_centrality[i];
        // A name that the drawing does not have, such as one stored with blanks around it, is
        // still listed with its score.
        if (NodeItem* node = by_name_.value(qs(name), nullptr)) node->set_highlighted(true, NEXUS_COLOR);
        text << QStringLiteral("• %1: %2 centrality score").arg(qs(name), QString::number(score, 'f', 3));
    }
    connections_->setPlainText(text.join(QLatin1Char('\n')));
}

// Runs at each change of the search text and sets every node anew, so it replaces node marks left
// by a path or the central nodes. Highlighted lines are not touched.
void InvestigationGraphPage::search_nodes(const QString& text) {
    const QString wanted = text.trimmed().toLower();
    for (NodeItem* node : nodes_) {
        // The empty test is needed because every string contains the empty one, so clearing the
        // field would otherwise mark all nodes. Types are already lower case; "mx" thus finds
        // "mail.example.com" by its type.
        const bool hit = !wanted.isEmpty() &&
                         (node->node_id().toLower().contains(wanted) || node->node_type().contains(wanted));
        node->set_highlighted(hit);
    }
}

}  // namespace tz
