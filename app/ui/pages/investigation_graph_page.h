#pragma once
// Advanced Knowledge Graph Workbench (AKGW): the relationships of a case, or
// of the investigation that just finished, drawn as nodes on a circle joined
// by lines; filter the edges by type, search nodes, inspect a node's links,
// trace the shortest path between two nodes, highlight the most central
// nodes, zoom and pan. Graph measures come from the graph service, which
// trims names; the drawing shows names as stored, so a name that the service
// gives back and the drawing lacks is passed over. Everything runs on the GUI
// thread.
#include <QHash>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/models/relationship.h"
#include "app/services/case_service.h"
#include "app/services/graph_service.h"
#include "app/ui/pages/graph_scene.h"
#include "app/ui/widgets/ui_seams.h"

class QBoxLayout;
class QComboBox;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tz {

class PageHeader;

// The node type of an entity name, from the name trimmed and lower-cased:
// "asn" (starts with "as" and holds a digit), "profile" (an http:// or
// https:// address), "ip" (a digit and three dots, or a ":"), "ns" (holds
// "ns"), "mx" (holds "mail", "smtp" or "mx"), else "domain"; the first rule
// that matches wins.
QString infer_node_type(const QString& name);

class InvestigationGraphPage : public QWidget {
    Q_OBJECT
public:
    // Zoom factors of the two buttons.
    static constexpr double ZOOM_IN = 1.2;
    static constexpr double ZOOM_OUT = 0.8333333333333334;

    // Works on `db`, or the process-wide database when none is given.
    explicit InvestigationGraphPage(QWidget* parent = nullptr, DatabaseManager* db = nullptr,
                                    UiSeams seams = {});
    ~InvestigationGraphPage() override;

    // Reloads the case selector; a chosen case that is still listed is drawn
    // again. With no case chosen the drawing stays as it was.
    void refresh();
    // Draws `relationships` through the current edge-type filter.
    void load_relationships(std::vector<Relationship> relationships);

    // The trace button: the shortest path between the two chosen entities.
    void trace_shortest_path();
    // The centrality button: the five most central nodes.
    void highlight_central_nodes();
    // The reset button.
    void reset_highlights();

    // What is drawn: the relationships through the filter, in order; drawn
    // line i belongs to relationship i.
    const std::vector<Relationship>& relationships() const { return all_; }
    const std::vector<Relationship>& filtered_relationships() const { return filtered_; }
    // The drawn nodes in the order of their first appearance, and by name.
    const std::vector<NodeItem*>& nodes() const { return nodes_; }
    NodeItem* node(const QString& name) const { return by_name_.value(name, nullptr); }
    // The drawn lines; none before the first drawing.
    const GraphLines* lines() const { return lines_.get(); }

    PageHeader* header() const { return header_; }
    QComboBox* case_selector() const { return case_selector_; }
    QComboBox* edge_filter() const { return edge_filter_; }
    QLineEdit* search_input() const { return search_; }
    QPushButton* zoom_in_button() const { return zoom_in_; }
    QPushButton* zoom_out_button() const { return zoom_out_; }
    QPushButton* fit_button() const { return fit_; }
    QComboBox* source_selector() const { return source_; }
    QComboBox* target_selector() const { return target_; }
    QPushButton* trace_button() const { return trace_; }
    QPushButton* centrality_button() const { return centrality_; }
    QPushButton* reset_button() const { return reset_; }
    ZoomableGraphicsView* graph_view() const { return view_; }
    QLabel* info_label() const { return info_; }
    QLabel* metrics_label() const { return metrics_; }
    QPlainTextEdit* connections_box() const { return connections_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load_selected_case();
    void apply_filter();
    void draw();
    // A fresh scene for the view, with no items; the old one goes.
    void replace_scene();
    void show_node(const NodeItem& node);
    void search_nodes(const QString& text);
    void set_metrics(std::int64_t nodes, std::int64_t edges, std::int64_t components);
    // Shows the node labels at `scale` and above NodeItem::LABEL_SCALE, hides
    // them below: hidden items cost nothing when a large graph is painted.
    void scale_labels(double scale);

    CaseService cases_;
    GraphService graph_;
    UiSeams seams_;
    std::vector<Relationship> all_;
    std::vector<Relationship> filtered_;
    std::vector<NodeItem*> nodes_;
    bool labels_shown_ = true;
    QHash<QString, NodeItem*> by_name_;
    // The lines before the scene: the scene's items read them until it goes.
    std::unique_ptr<GraphLines> lines_;
    std::unique_ptr<QGraphicsScene> scene_;

    PageHeader* header_ = nullptr;
    QBoxLayout* controls_ = nullptr;
    QBoxLayout* algorithms_ = nullptr;
    QComboBox* case_selector_ = nullptr;
    QComboBox* edge_filter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* zoom_in_ = nullptr;
    QPushButton* zoom_out_ = nullptr;
    QPushButton* fit_ = nullptr;
    QComboBox* source_ = nullptr;
    QComboBox* target_ = nullptr;
    QPushButton* trace_ = nullptr;
    QPushButton* centrality_ = nullptr;
    QPushButton* reset_ = nullptr;
    ZoomableGraphicsView* view_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* metrics_ = nullptr;
    QPlainTextEdit* connections_ = nullptr;
};

}  // namespace tz
