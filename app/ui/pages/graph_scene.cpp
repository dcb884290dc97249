/*
 * Draws a graph as circles joined by lines inside a view that can be zoomed and panned. Qt reports
 * a moved node through NodeItem::itemChange, which only runs the on_moved callback; whoever
 * supplies that callback must pass the new centre to GraphLines::node_moved, or the lines stay
 * behind. GraphLines keeps a place for each line, and its three Layer items read the shared line
 * array when they paint. Changes of place therefore have to be followed by new bounds and an
 * update of the layers concerned. Lines are added first, then finish() measures them.
 */
#include "app/ui/pages/graph_scene.h"

#include <QBrush>
#include <QCursor>
#include <QFont>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>
#include <algorithm>
#include <iterator>
#include <string_view>

#include "app/config/constants.h"

namespace tz {

namespace {

const QColor NODE_FILL(18, 23, 33);
const QColor LABEL_COLOR(0xe6, 0xed, 0xf3);
constexpr double BASE_OUTLINE = 2.5;
constexpr double HIGHLIGHT_OUTLINE = 4.0;
// Below these scales a node is a few pixels across and its label unreadable:
// the node is drawn as a dot (not at all below a pixel) and the label not
// at all.
constexpr double DOT_SCALE = 3.0 / NodeItem::DIAMETER;
constexpr double SPECK_SCALE = 1.0 / NodeItem::DIAMETER;  // below a pixel: not drawn

// Built on first use rather than at program start, because a QFont needs the application object to
// exist; all labels then share it.
const QFont& label_font() {
    static const QFont font = [] {
        QFont f(QStringLiteral("Segoe UI"));
        f.setPointSizeF(8);
        f.setBold(true);
        return f;
    }();
    return font;
}

// The name of a node, drawn as plain text; not drawn when too small to read.
class NodeLabel final : public QGraphicsSimpleTextItem {
public:
    using QGraphicsSimpleTextItem::QGraphicsSimpleTextItem;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override {
        if (QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()) <
            NodeItem::LABEL_SCALE)
            return;
        QGraphicsSimpleTextItem::paint(painter, option, widget);
    }
};

// Normalized because the second point may lie left of or above the first: (10,0) to (0,5) would
// otherwise give a width of -10.
QRectF bounds_of(const QLineF& line) { return QRectF(line.p1(), line.p2()).normalized(); }

}  // namespace

// node_color falls back to the last entry of the table, so the build stops if "default" is moved
// from the end. The string_view compares the text, not the pointers.
static_assert(std::string_view(std::end(NODE_COLORS)[-1].node_type) == "default");

// The match is exact and case-sensitive: "ip" gives #58a6ff, while "IP" or an empty type gives the
// default #8b949e.
QColor node_color(const QString& node_type) {
    for (const NodeColor& entry : NODE_COLORS) {
        if (node_type == QLatin1String(entry.node_type)) return QColor(QLatin1String(entry.color));
    }
    return QColor(QLatin1String(std::end(NODE_COLORS)[-1].color));  // "default"
}

// ---- NodeItem ------------------------------------------------------------------

const QColor NodeItem::DEFAULT_HIGHLIGHT(0x00, 0xe5, 0xff);

// The rectangle runs from -22 to 22 on both axes, so pos() is the centre of the circle and can
// serve directly as the end of a line.
NodeItem::NodeItem(int index, const QString& node_id, const QString& label, const QString& node_type,
                   Callback on_click, Callback on_moved)
    : QGraphicsEllipseItem(-DIAMETER / 2, -DIAMETER / 2, DIAMETER, DIAMETER),
      index_(index),
      node_id_(node_id),
      label_(label),
      node_type_(node_type),
      base_color_(node_color(node_type)),
      on_click_(std::move(on_click)),
      on_moved_(std::move(on_moved)) {
    // Without ItemSendsGeometryChanges Qt would not report position changes to itemChange, and
    // on_moved_ would not run.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setCursor(Qt::PointingHandCursor);
    label_item_ = new NodeLabel(label_, this);
    label_item_->setFont(label_font());
    // Centres the label roughly by assuming 6 units per character: 11 characters start at x = -33.
    // The y of 22 is the lower edge of the circle.
    label_item_->setPos(-3.0 * label_.size(), 22);
    // Must come after the label is created, since it sets the label's brush too.
    set_highlighted(false);
}

// The colour is also stored in outline_, because paint() fills the small dot without using the pen
// or brush.
void NodeItem::set_highlighted(bool on, const QColor& color) {
    highlighted_ = on;
    outline_ = on ? color : base_color_;
    if (on) {
        setPen(QPen(color, HIGHLIGHT_OUTLINE));
        setBrush(color.darker(150));
        label_item_->setBrush(color);
    } else {
        setPen(QPen(base_color_, BASE_OUTLINE));
        setBrush(NODE_FILL);
        label_item_->setBrush(LABEL_COLOR);
    }
}

// With a diameter of 44 the limits are about 0.068 and 0.023: at scale 0.05 the node is 2.2 pixels
// wide and becomes a plain filled square.
void NodeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
    const qreal scale = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    if (scale < DOT_SCALE) {
        if (scale >= SPECK_SCALE) painter->fillRect(rect(), outline_);
        return;
    }
    QGraphicsEllipseItem::paint(painter, option, widget);
}

QVariant NodeItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // The "HasChanged" notice arrives once the new position is in force, so the callback can read
    // pos(). Moves made by code through setPos() are reported as well as drags.
    if (change == ItemPositionHasChanged && on_moved_) on_moved_(*this);
    return QGraphicsEllipseItem::itemChange(change, value);
}

void NodeItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // The base class goes first so that the selection is already up to date when the callback
    // runs.
    QGraphicsEllipseItem::mousePressEvent(event);
    if (on_click_) on_click_(*this);
}

// ---- GraphLines ----------------------------------------------------------------

const QPen GraphLines::RESTING_PEN(QColor(0x30, 0x36, 0x3d), 1.5);
const QPen GraphLines::HIGHLIGHTED_PEN(QColor(0x00, 0xff, 0x66), 3.5);

// Paints the lines of one place. Its bounding rectangle is held here, so that
// the scene can ask for it at any time without reading the lines.
class GraphLines::Layer final : public QGraphicsItem {
public:
    Layer(const GraphLines& owner, Place place, double z) : owner_(owner), place_(place) {
        setZValue(z);
        setAcceptedMouseButtons(Qt::NoButton);
        setAcceptHoverEvents(false);
    }

    QRectF boundingRect() const override { return rect_; }
    // Only the nodes are hit by the mouse: lines never take a press, so a
    // press between nodes pans the view.
    QPainterPath shape() const override { return {}; }

    void set_bounds(const QRectF& lines_rect) {
        // The margin of 2 leaves room for half the widest pen, 3.5 / 2 = 1.75. With no lines the
        // rectangle stays empty.
        const QRectF rect = lines_rect.isNull() ? QRectF() : lines_rect.adjusted(-2, -2, 2, 2);
        if (rect == rect_) return;
        // Must precede the change of rect_: Qt needs the old bounds to keep its item index right
        // and to repaint the area being left.
        prepareGeometryChange();
        rect_ = rect;
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QPen& pen = place_ == FRONT ? HIGHLIGHTED_PEN : RESTING_PEN;
        painter->setPen(pen);
        buffer_.clear();
        const auto add = [this](const Line& line) { buffer_.push_back(line.line); };
        if (place_ == RESTING) {
            for (const Line& line : owner_.lines_) {
                if (line.place == RESTING) add(line);
            }
        } else {
            for (int i : place_ == MOVING ? owner_.moving_ : owner_.front_) {
                const Line& line = owner_.lines_[static_cast<std::size_t>(i)];
                // The place is checked again because moving_ may still list a line that
                // highlight() has since put in front; it would otherwise be painted twice.
                if (line.place == place_) add(line);
            }
        }
        if (buffer_.empty()) return;
        // Lines thinner than a pixel are drawn without antialiasing: several
        // times faster, and at that scale the picture is the same.
        const bool thin =
            QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform()) * pen.widthF() <
            1.0;
        // The hint is put back by hand because the view sets DontSavePainterState; otherwise the
        // items painted next would lose their antialiasing too. A resting line at scale 0.5 counts
        // as thin: 1.5 * 0.5 = 0.75.
        const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
        if (thin) painter->setRenderHint(QPainter::Antialiasing, false);
        painter->drawLines(buffer_.data(), static_cast<int>(buffer_.size()));
        if (thin) painter->setRenderHint(QPainter::Antialiasing, antialiased);
    }

private:
    const GraphLines& owner_;
    Place place_;
    QRectF rect_;
    // Kept between paints so that its memory is reused.
    std::vector<QLineF> buffer_;
};

// Nodes have Qt's default z of 0, so -1 puts a layer behind them and 1 in front. addItem hands the
// layers to the scene, yet they keep a reference to this object and read its lines on each paint.
GraphLines::GraphLines(QGraphicsScene& scene) {
    resting_layer_ = new Layer(*this, RESTING, -1);
    // The resting lines change rarely: kept as a picture of what the view shows.
    resting_layer_->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    moving_layer_ = new Layer(*this, MOVING, -1);
    front_layer_ = new Layer(*this, FRONT, 1);
    scene.addItem(resting_layer_);
    scene.addItem(moving_layer_);
    scene.addItem(front_layer_);
}

// Deletes no layer, as the scene owns them.
GraphLines::~GraphLines() = default;

// Node indexes must not be negative, as they are used unchecked as positions in by_node_. The
// bounds of the resting layer are left alone until finish(), which saves a pass over the whole
// array per line.
int GraphLines::add(int source_node, int target_node, const QPointF& from, const QPointF& to) {
    const int index = static_cast<int>(lines_.size());
    lines_.push_back({QLineF(from, to), source_node, target_node});
    // A line from node 2 to node 5 needs six entries, 0 to 5.
    const auto need = static_cast<std::size_t>(std::max(source_node, target_node)) + 1;
    if (by_node_.size() < need) by_node_.resize(need);
    by_node_[static_cast<std::size_t>(source_node)].push_back(index);
    // A line from a node to itself is listed once, so it is not handled twice when the node moves.
    if (target_node != source_node) by_node_[static_cast<std::size_t>(target_node)].push_back(index);
    return index;
}

void GraphLines::finish() { resting_changed(); }

// An unknown node, or one beyond the last that has a line, yields a shared empty list. The
// reference can become invalid when add() grows the index.
const std::vector<int>& GraphLines::lines_of(int node) const {
    static const std::vector<int> none;
    return node >= 0 && static_cast<std::size_t>(node) < by_node_.size()
               ? by_node_[static_cast<std::size_t>(node)]
               : none;
}

void GraphLines::node_moved(int node, const QPointF& centre) {
    const std::vector<int>& own = lines_of(node);
    if (own.empty()) return;
    // Only the first move of a drag regroups the lines and redraws the resting picture; later
    // moves of the same node skip this.
    if (node != moving_node_) take_moving(node);
    bool front_touched = false;
    for (int i : own) {
        Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.source == node) line.line.setP1(centre);
        if (line.target == node) line.line.setP2(centre);
        // Highlighted lines stay in front while their node moves, so that layer needs measuring
        // again only when one of them was changed.
        front_touched = front_touched || line.place == FRONT;
    }
    update_layer(moving_layer_, moving_);
    if (front_touched) update_layer(front_layer_, front_);
}

// Adds to the lines already highlighted; call reset_highlights() first to replace them. Indexes
// are not checked.
void GraphLines::highlight(const std::vector<int>& lines) {
    for (int i : lines) {
        Line& line = lines_[static_cast<std::size_t>(i)];
        // Keeps an index from entering front_ twice.
        if (line.place == FRONT) continue;
        line.place = FRONT;
        front_.push_back(i);
    }
    update_layer(front_layer_, front_);
    // A line can come from either of the other places, so both of their layers are refreshed too.
    update_layer(moving_layer_, moving_);
    resting_changed();
}

void GraphLines::reset_highlights() {
    for (Line& line : lines_) line.place = RESTING;
    front_.clear();
    moving_.clear();
    // Forces the next move through take_moving(), even for the same node. Its lines are resting
    // again, and would otherwise be changed without leaving the cached picture.
    moving_node_ = -1;
    update_layer(front_layer_, front_);
    update_layer(moving_layer_, moving_);
    resting_changed();
}

void GraphLines::take_moving(int node) {
    for (int i : moving_) {
        Line& line = lines_[static_cast<std::size_t>(i)];
        // Lines highlighted since the last move stay in front. A line joining the old and the new
        // node goes to rest here and is picked up again by the loop below.
        if (line.place == MOVING) line.place = RESTING;
    }
    moving_.clear();
    for (int i : lines_of(node)) {
        Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.place != RESTING) continue;
        line.place = MOVING;
        moving_.push_back(i);
    }
    moving_node_ = node;
    resting_changed();
}

// Walks all lines, so it is called when the set of resting lines changes, not on every move.
void GraphLines::resting_changed() {
    QRectF rect;
    for (const Line& line : lines_) {
        if (line.place == RESTING) rect |= bounds_of(line.line);
    }
    resting_layer_->set_bounds(rect);
    // Needed even if the bounds are unchanged, since set_bounds() then does nothing and the cached
    // picture would stay as it was.
    resting_layer_->update();
}

void GraphLines::update_layer(Layer* layer, const std::vector<int>& lines) {
    QRectF rect;
    for (int i : lines) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.place == (layer == front_layer_ ? FRONT : MOVING)) rect |= bounds_of(line.line);
    }
    layer->set_bounds(rect);
    layer->update();
}

// ---- ZoomableGraphicsView -----------------------------------------------------------

ZoomableGraphicsView::ZoomableGraphicsView(QWidget* parent) : QGraphicsView(parent) {
    setRenderHint(QPainter::Antialiasing);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // Every item sets the pen and brush it paints with.
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: 8px;")
                      .arg(QLatin1String(COLOR_BG_DARK), QLatin1String(COLOR_BORDER)));
}

// Factors multiply: two steps of 1.15 give 1.3225. Both axes get the same factor, so m11 alone
// tells the scale.
void ZoomableGraphicsView::zoom(double factor) {
    fitted_ = false;
    scale(factor, factor);
    emit scale_changed(transform().m11());
}

void ZoomableGraphicsView::reset_zoom() {
    fitted_ = false;
    resetTransform();
    emit scale_changed(1.0);
}

void ZoomableGraphicsView::fit_to_view() {
    resetTransform();
    // Set even if there is nothing to show, so that a later resize tries the fit again.
    fitted_ = true;
    const QRectF items = scene() ? scene()->itemsBoundingRect() : QRectF();
    if (!items.isNull())
        fitInView(items.adjusted(-50, -50, 50, 50), Qt::KeepAspectRatio);  // else nothing drawn
    emit scale_changed(transform().m11());
}

void ZoomableGraphicsView::wheelEvent(QWheelEvent* event) {
    zoom(event->angleDelta().y() > 0 ? WHEEL_IN : WHEEL_OUT);
    // The base handler is not called, so the wheel zooms without also scrolling.
    event->accept();
}

void ZoomableGraphicsView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    if (fitted_) fit_to_view();
}

}  // namespace tz
