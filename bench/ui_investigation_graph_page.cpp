// The investigation graph page drawing random relationship graphs (seeded) of
// 1,000, 10,000 and 50,000 relationships among a fifth as many nodes, in a
// shown window of the main window's default size: from load_relationships to
// the first painted frame (graph service, nodes, lines, path selectors, fit
// and paint). Then one node drag step at 10,000 nodes and 50,000 edges (a
// mouse move with the button held, and the repaint of the view it causes),
// with the whole graph fitted into the view and zoomed in to a working scale
// where a node is about 20 pixels wide; the first step of a drag also renders
// the lines at rest again, without the dragged node's, and is shown apart.
// Goals: the 10,000-node draw under 1 s, a drag step under 16 ms.
//
// The draw is the best of three rounds, a drag step the median of 40 steps.
#include <QApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/core/logging.h"
#include "app/ui/pages/investigation_graph_page.h"
#include "app/ui/theme/theme.h"
#include "bench/ui_bench_support.h"

namespace {

using tz::bench::elapsed_ms;
using tz::bench::SilentNotifier;

constexpr int kRounds = 3;
constexpr int kDragSteps = 40;
constexpr double kDrawGoalMs = 1000.0;
constexpr double kDragGoalMs = 16.0;

// `count` relationships among count / 5 nodes, ends drawn uniformly; names of
// every node type, so the drawing uses every colour.
std::vector<tz::Relationship> random_relationships(int count, std::uint64_t seed) {
    const int nodes = std::max(2, count / 5);
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> pick(0, nodes - 1);
    const auto name = [](int i) {
        switch (i % 5) {
            case 0:
                return "198.51." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
            case 1:
                return "AS" + std::to_string(64500 + i);
            case 2:
                return "ns" + std::to_string(i) + ".provider.test";
            case 3:
                return "mx" + std::to_string(i) + ".mail.test";
            default:
                return "host-" + std::to_string(i) + ".zone" + std::to_string(i % 53) + ".test";
        }
    };
    const tz::RelationshipType types[] = {
        tz::RelationshipType::RESOLVES_TO, tz::RelationshipType::HOSTED_ON_ASN,
        tz::RelationshipType::USES_NAMESERVER, tz::RelationshipType::ADVERTISES_MX,
        tz::RelationshipType::CORRELATED_WITH};
    std::vector<tz::Relationship> out(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < out.size(); ++i) {
        tz::Relationship& r = out[i];
        r.id = "rel-" + std::to_string(i);
        r.source_node = name(i < static_cast<std::size_t>(nodes) ? static_cast<int>(i) : pick(rng));
        r.target_node = name(pick(rng));
        r.relationship_type = types[i % 5];
        r.confidence = "High";
        r.provenance_source = "bench generator";
    }
    return out;
}

void send_mouse(QWidget* target, QEvent::Type type, const QPointF& at, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

struct DragTimes {
    double first_ms = 0;
    double median_ms = 0;
    bool moved = false;
};

// Presses the node under the centre of the view, drags it kDragSteps + 1
// steps of 3 pixels, each step painted, and releases it.
DragTimes drag_centre_node(tz::InvestigationGraphPage& page, tz::NodeItem& node) {
    tz::ZoomableGraphicsView* view = page.graph_view();
    QWidget* viewport = view->viewport();
    view->centerOn(&node);
    QApplication::processEvents();
    viewport->repaint();
    const QPointF start = view->mapFromScene(node.pos());
    send_mouse(viewport, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Where nodes lie closer than a pixel, the press takes the topmost one.
    QGraphicsItem* grabbed = view->scene()->mouseGrabberItem();
    const QPointF before = grabbed ? grabbed->pos() : QPointF();
    std::vector<double> steps;
    for (int i = 1; i <= kDragSteps + 1; ++i) {
        const QPointF at = start + QPointF(3.0 * i, 2.0 * i);
        steps.push_back(elapsed_ms([&] {
            send_mouse(viewport, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            viewport->repaint();
        }));
    }
    send_mouse(viewport, QEvent::MouseButtonRelease, start + QPointF(3.0 * (kDragSteps + 1), 0),
               Qt::LeftButton, Qt::NoButton);
    DragTimes times;
    times.first_ms = steps.front();
    steps.erase(steps.begin());
    std::sort(steps.begin(), steps.end());
    times.median_ms = steps[steps.size() / 2];
    times.moved = grabbed && grabbed->type() == tz::NodeItem::Type && grabbed->pos() != before;
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tz::set_root_level(tz::LogLevel::Warning);

    SilentNotifier notifier;
    tz::UiSeams seams;
    seams.notifier = &notifier;
    QWidget window;
    window.setStyleSheet(tz::CYBER_DARK_STYLESHEET);
    window.resize(1280, 800);
    auto* page = new tz::InvestigationGraphPage(&window, nullptr, seams);
    page->resize(1280, 800);
    window.show();
    QApplication::processEvents();

    bool met = true;
    for (const int count : {1000, 10000, 50000}) {
        const std::vector<tz::Relationship> relationships = random_relationships(count, 20260716u + count);
        double best = 1e12;
        for (int round = 0; round < kRounds; ++round) {
            std::vector<tz::Relationship> copy = relationships;
            best = std::min(best, elapsed_ms([&] {
                                page->load_relationships(std::move(copy));
                                QApplication::processEvents();
                                page->graph_view()->viewport()->repaint();
                            }));
        }
        const std::size_t nodes = page->nodes().size();
        const bool goal = count != 50000 || best < kDrawGoalMs;
        met = met && goal && page->lines()->size() == relationships.size();
        std::printf("draw %6d relationships (%5zu nodes), to first painted frame: %8.1f ms%s\n", count, nodes,
                    best,
                    count == 50000 ? (goal ? "  goal < 1000 ms: met" : "  goal < 1000 ms: MISSED") : "");
    }

    // The 10,000-node graph is drawn; drag one node, fitted and zoomed in.
    tz::ZoomableGraphicsView* view = page->graph_view();
    tz::NodeItem* node = page->nodes()[page->nodes().size() / 3];
    struct Scale {
        const char* what;
        std::function<void()> set;
    };
    const Scale scales[] = {
        {"whole graph fitted", [&] { view->fit_to_view(); }},
        {"zoomed in (node ~20 px)",
         [&] {
             view->fit_to_view();
             const double now = view->transform().m11();
             view->zoom(0.45 / now);
         }},
    };
    for (const Scale& scale : scales) {
        scale.set();
        const DragTimes times = drag_centre_node(*page, *node);
        const bool goal = times.median_ms < kDragGoalMs && times.moved;
        met = met && goal;
        std::printf(
            "drag step at 10,000 nodes, %-24s median %6.2f ms (first step %6.1f ms)  goal < 16 ms: %s\n",
            scale.what, times.median_ms, times.first_ms, goal ? "met" : "MISSED");
    }

    // For the record, without goals: one zoom step from the fitted view (the
    // lines at rest are rendered at the new scale) and one pan step of 40
    // pixels at the working scale (only the strip that comes into view is
    // rendered).
    view->fit_to_view();
    QApplication::processEvents();
    view->viewport()->repaint();
    std::vector<double> zooms;
    for (int i = 0; i < 6; ++i) {
        zooms.push_back(elapsed_ms([&] {
            view->zoom(i % 2 == 0 ? tz::InvestigationGraphPage::ZOOM_IN
                                  : tz::InvestigationGraphPage::ZOOM_OUT);
            view->viewport()->repaint();
        }));
    }
    std::sort(zooms.begin(), zooms.end());
    scales[1].set();
    view->centerOn(node);
    QApplication::processEvents();
    view->viewport()->repaint();
    std::vector<double> pans;
    for (int i = 0; i < 20; ++i) {
        pans.push_back(elapsed_ms([&] {
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + (i < 10 ? 40 : -40));
            view->viewport()->repaint();
        }));
    }
    std::sort(pans.begin(), pans.end());
    std::printf("zoom step at 10,000 nodes from the fitted view: median %6.1f ms\n", zooms[zooms.size() / 2]);
    std::printf("pan step of 40 px at 10,000 nodes, zoomed in:   median %6.2f ms\n", pans[pans.size() / 2]);
    return met ? 0 : 1;
}
