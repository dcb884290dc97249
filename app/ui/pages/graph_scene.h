#pragma once
// The drawing of the investigation graph: node circles with their labels, the
// lines between them, and the view that zooms and pans.
//
// A case graph can hold tens of thousands of nodes and edges, so the lines
// are not one scene item each. GraphLines keeps them in one array with an
// index from node to its lines and paints them through three items: the
// resting lines behind the nodes (rendered once into a device pixmap that is
// reused until one of them changes), the lines of the node last moved (also
// behind the nodes, painted afresh), and the highlighted lines in front of the
// nodes. Moving a node touches only its own lines; the resting picture is
// rendered again only when the moved node changes.
#include <QColor>
#include <QGraphicsEllipseItem>
#include <QGraphicsView>
#include <QLineF>
#include <QPen>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QGraphicsScene;
class QGraphicsSimpleTextItem;

namespace tz {

// Outline colour of a node by node type: "domain", "ip", "asn", "ns", "mx",
// "cert", "profile", and "default" for any other type.
struct NodeColor {
    const char* node_type;
    const char* color;
};
inline constexpr NodeColor NODE_COLORS[] = {
    {"domain", "#00ff66"}, {"ip", "#58a6ff"},   {"asn", "#bc8cff"},     {"ns", "#39d353"},
    {"mx", "#f0883e"},     {"cert", "#e3b341"}, {"profile", "#db61a2"}, {"default", "#8b949e"},
};
QColor node_color(const QString& node_type);

// One entity of the graph: a circle of diameter 44 centred on the item's
// position, with its name as a child text item below it. Movable and
// selectable; it reports every move and every press through its callbacks.
class NodeItem : public QGraphicsEllipseItem {
public:
    using Callback = std::function<void(NodeItem&)>;
    enum { Type = UserType + 1 };
    static constexpr double DIAMETER = 44.0;
    // Below this scale of the view a label would be under 3 pixels high:
    // unreadable, and the page hides the labels (see InvestigationGraphPage).
    static constexpr double LABEL_SCALE = 0.3;
    static const QColor DEFAULT_HIGHLIGHT;  // #00e5ff

    // `index` is the node's place in the drawing; `on_click` runs after the
    // item's own press handling, `on_moved` after each change of position.
    NodeItem(int index, const QString& node_id, const QString& label, const QString& node_type,
             Callback on_click = {}, Callback on_moved = {});

    int index() const { return index_; }
    const QString& node_id() const { return node_id_; }
    const QString& label() const { return label_; }
    const QString& node_type() const { return node_type_; }
    QColor base_color() const { return base_color_; }
    QGraphicsSimpleTextItem* label_item() const { return label_item_; }

    // On: outline in `color` 4.0 wide, fill `color` darkened by 150, label in
    // `color`. Off: the base look.
    void set_highlighted(bool on, const QColor& color = DEFAULT_HIGHLIGHT);
    bool is_highlighted() const { return highlighted_; }

    int type() const override { return Type; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    int index_;
    QString node_id_;
    QString label_;
    QString node_type_;
    QColor base_color_;
    Callback on_click_;
    Callback on_moved_;
    QGraphicsSimpleTextItem* label_item_ = nullptr;
    bool highlighted_ = false;
    QColor outline_;
};

// The lines of one drawing, each from the centre of its source node to the
// centre of its target node (nodes by their index in the drawing). The three
// painting items belong to the scene given at construction; the scene must go
// before this object does.
class GraphLines {
public:
    static const QPen RESTING_PEN;      // #30363d, 1.5
    static const QPen HIGHLIGHTED_PEN;  // #00ff66, 3.5

    explicit GraphLines(QGraphicsScene& scene);
    ~GraphLines();
    GraphLines(const GraphLines&) = delete;
    GraphLines& operator=(const GraphLines&) = delete;

    // Adds a line and returns its index. Call finish() after the last one.
    int add(int source_node, int target_node, const QPointF& from, const QPointF& to);
    void finish();

    std::size_t size() const { return lines_.size(); }
    QLineF line(std::size_t i) const { return lines_[i].line; }
    int source_node(std::size_t i) const { return lines_[i].source; }
    int target_node(std::size_t i) const { return lines_[i].target; }
    bool is_highlighted(std::size_t i) const { return lines_[i].place == FRONT; }
    // The pen a line is drawn with, and whether it is drawn in front of the nodes.
    const QPen& pen(std::size_t i) const { return is_highlighted(i) ? HIGHLIGHTED_PEN : RESTING_PEN; }
    bool in_front(std::size_t i) const { return is_highlighted(i); }
    // The lines that start or end at `node`, in the order they were added.
    const std::vector<int>& lines_of(int node) const;

    // Moves the end(s) of the node's lines to `centre`.
    void node_moved(int node, const QPointF& centre);
    // Draws the given lines highlighted, in front of the nodes.
    void highlight(const std::vector<int>& lines);
    // Every line back to the resting pen, behind the nodes.
    void reset_highlights();

private:
    class Layer;
    enum Place : std::uint8_t { RESTING = 0, MOVING = 1, FRONT = 2 };
    struct Line {
        QLineF line;
        int source;
        int target;
        Place place = RESTING;
    };

    // The lines of `node` that are resting become the moving ones; those of
    // the node moved before go back to rest.
    void take_moving(int node);
    void resting_changed();
    void update_layer(Layer* layer, const std::vector<int>& lines);

    std::vector<Line> lines_;
    std::vector<std::vector<int>> by_node_;
    int moving_node_ = -1;
    std::vector<int> moving_;  // the moving node's lines that were resting
    std::vector<int> front_;   // highlighted lines
    Layer* resting_layer_ = nullptr;
    Layer* moving_layer_ = nullptr;
    Layer* front_layer_ = nullptr;
};

// The graph view: antialiased, full-viewport repaint, dragging the background
// pans. A wheel step up zooms by 1.15, any other step by 1/1.15; fit_to_view()
// shows every item with 50 units of room on each side; each of them reports
// the new scale. Until the analyst zooms, the view keeps fitting its items
// when its size changes (a graph drawn while the page was hidden is fitted
// once the page is laid out).
class ZoomableGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double WHEEL_IN = 1.15;
    static constexpr double WHEEL_OUT = 0.8695652173913044;

    explicit ZoomableGraphicsView(QWidget* parent = nullptr);

    void zoom(double factor);
    void fit_to_view();
    // Back to scale 1, without fitting.
    void reset_zoom();

signals:
    // After every zoom, fit and reset.
    void scale_changed(double scale);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fitted_ = false;
};

}  // namespace tz
