// The investigation graph page, shown and driven through its widgets: nodes
// on the circle, node types, the edge-type filter, search, the inspector and
// connections text (names with markup stay text), path tracing (also for
// names that the graph service trims), the central-nexus highlight, zoom and
// fit, dragging nodes and panning, and the case selector with a store that
// fails.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/ui/pages/investigation_graph_page.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// Builds one edge for the tests below. A test names only the ends it cares about, and the type and
// confidence fall back to "resolves_to" and "High".
Relationship rel(const std::string& source, const std::string& target,
                 RelationshipType type = RelationshipType::RESOLVES_TO,
                 const std::string& confidence = "High") {
    return Relationship{
        .source_node = source, .target_node = target, .relationship_type = type, .confidence = confidence};
}

// The expected colours are written out here instead of being read from the page, so a changed
// colour in the drawing fails a test. Green marks a traced path, pink the central nodes, cyan a
// search hit, and grey a line at rest.
const QColor PATH_GREEN(0x00, 0xff, 0x66);
const QColor NEXUS_PINK(0xff, 0x00, 0x7f);
const QColor SEARCH_CYAN(0x00, 0xe5, 0xff);
const QColor RESTING_GREY(0x30, 0x36, 0x3d);

// Each test gets a fresh page that works on the fixture's database and reports through the
// recording notifier. The helpers read the drawing back as names, or send real mouse events to the
// viewport, so the tests go through the same widgets as a user.
class GraphPageTest : public test::PageTest {
protected:
    // The page gets its size before it is shown, and the wait lets the window be laid out, because
    // the mouse tests turn scene positions into viewport pixels. The check is an EXPECT since the
    // fatal ASSERT macros cannot be used in a constructor.
    GraphPageTest() {
        page_ = std::make_unique<InvestigationGraphPage>(nullptr, &db_, desktop_.seams());
        page_->resize(1100, 760);
        page_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page_.get()));
    }

    // A missing name is recorded as a non-fatal failure and comes back as null, so a test that
    // wants to go on to its next case has to check the pointer before using it.
    NodeItem* node(const std::string& name) {
        NodeItem* item = page_->node(QString::fromStdString(name));
        EXPECT_NE(item, nullptr) << "no node " << name;
        return item;
    }
    // The names of the highlighted nodes, in drawing order.
    QStringList highlighted() const {
        // The order is that of the page's node list, not of the path or ranking that caused the
        // highlight. A path a, b, c over the edges b-a and c-b is therefore listed as b, a, c.
        QStringList out;
        for (const NodeItem* n : page_->nodes()) {
            if (n->is_highlighted()) out << n->node_id();
        }
        return out;
    }
    // The highlighted lines as "source-target".
    QStringList highlighted_lines() const {
        QStringList out;
        // A line stores its ends as integer indexes into the page's node list, so names are found
        // through nodes(). Duplicate relationships have a line each and show up here once per
        // line.
        const GraphLines& lines = *page_->lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!lines.is_highlighted(i)) continue;
            out << page_->nodes()[static_cast<std::size_t>(lines.source_node(i))]->node_id() + "-" +
                       page_->nodes()[static_cast<std::size_t>(lines.target_node(i))]->node_id();
        }
        return out;
    }
    QString connections() const { return page_->connections_box()->toPlainText(); }
    // Returns a reference, so the empty case needs an object that outlives the call; the static
    // blank message serves for that after the failure is recorded. Use the result at once, as a
    // later message or a clear can invalidate it.
    const test::RecordingNotifier::Message& last_message() {
        static const test::RecordingNotifier::Message none{};
        EXPECT_FALSE(desktop_.notifier.messages.empty());
        return desktop_.notifier.messages.empty() ? none : desktop_.notifier.messages.back();
    }
    // findText gives -1 for a name that is not listed, and setting that index empties the
    // selection, so the two text checks catch a misspelt name. The match is exact, blanks
    // included. A failed ASSERT leaves only this helper, not the test that called it.
    void choose_path(const QString& source, const QString& target) {
        page_->source_selector()->setCurrentIndex(page_->source_selector()->findText(source));
        page_->target_selector()->setCurrentIndex(page_->target_selector()->findText(target));
        ASSERT_EQ(page_->source_selector()->currentText(), source);
        ASSERT_EQ(page_->target_selector()->currentText(), target);
    }
    // A node's circle is drawn around its own origin, so the scene position is the middle of the
    // circle and a press there hits the node. The result is in viewport coordinates and goes stale
    // once the view scrolls or zooms.
    QPoint on_screen(const QGraphicsItem* item) const {
        return page_->graph_view()->mapFromScene(item->scenePos());
    }
    // Qt tells the button that caused an event from the buttons held after it. A move therefore
    // passes no button but the left one held, and a release passes the left button with none held.
    // sendEvent delivers at once, so the effects can be checked right after the call.
    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons held) {
        QWidget* viewport = page_->graph_view()->viewport();
        QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void drag(const QPoint& from, const QPoint& to) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Several small moves stand for a real drag. Multiplying before dividing makes the last
        // step land exactly on the target: for a shift of (40, 30) the steps end with (160, 120) /
        // 4 = (40, 30), whatever rounding the earlier ones had.
        for (int step = 1; step <= 4; ++step) {
            mouse(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
        }
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    std::unique_ptr<InvestigationGraphPage> page_;
};

TEST_F(GraphPageTest, NodesSitOnACircleInTheOrderTheyFirstAppear) {
    struct Case {
        std::vector<Relationship> relationships;
        double radius;
    };
    // Nine links in a chain give ten nodes, n0 to n9. Two more edges then bring in n10 and n11 for
    // twelve nodes, the last one through an edge that points back to n0.
    std::vector<Relationship> ten;
    for (int i = 0; i < 9; ++i) ten.push_back(rel("n" + std::to_string(i), "n" + std::to_string(i + 1)));
    std::vector<Relationship> twelve = ten;
    twelve.push_back(rel("n9", "n10"));
    twelve.push_back(rel("n11", "n0"));
    // The expected radii agree with 32 units per node and a floor of 180: ten nodes give 320,
    // twelve give 384, while two would give only 64 and so get 180.
    const std::vector<Case> cases = {
        {{rel("a.example", "b.example")}, 180},
        {ten, 320},
        {twelve, 384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relationships.size());
        page_->load_relationships(c.relationships);
        const std::vector<NodeItem*>& nodes = page_->nodes();
        const int n = static_cast<int>(nodes.size());
        for (int i = 0; i < n; ++i) {
            // Node i of n sits at the angle 2πi/n, which puts the first one at (radius, 0). The
            // small tolerance absorbs the rounding of sine and cosine.
            const double angle = 2 * std::numbers::pi * i / n;
            EXPECT_NEAR(nodes[static_cast<std::size_t>(i)]->pos().x(), c.radius * std::cos(angle), 1e-9);
            EXPECT_NEAR(nodes[static_cast<std::size_t>(i)]->pos().y(), c.radius * std::sin(angle), 1e-9);
        }
    }
    // One relationship: the two ends at (180, 0) and (-180, 0), source first.
    page_->load_relationships({rel("a.example", "b.example")});
    // The first node can be compared exactly, because cos 0 and sin 0 are exact. The second needs
    // a tolerance, since the sine of the nearest double to π is not quite zero.
    EXPECT_EQ(node("a.example")->pos(), QPointF(180, 0));
    EXPECT_NEAR(node("b.example")->pos().x(), -180, 1e-9);
    EXPECT_NEAR(node("b.example")->pos().y(), 0, 1e-9);
    const NodeItem* a = node("a.example");
    // The circle is 44 units wide and centred on the item's position, which is why lines can end
    // at pos(). The label's place is relative to the node: its top is at the lower edge of the
    // circle, and nine characters shift it left by 27.
    EXPECT_EQ(a->rect(), QRectF(-22, -22, 44, 44));
    EXPECT_EQ(a->label_item()->text(), "a.example");
    EXPECT_EQ(a->label_item()->pos(), QPointF(-27, 22));  // -3 per character
    EXPECT_EQ(page_->metrics_label()->text(), "Nodes: 2 | Edges: 1 | Components: 1");

    // Duplicates draw duplicate lines, a self-loop a line of no length; the
    // nodes keep their first place.
    page_->load_relationships({rel("x", "y"), rel("y", "x"), rel("x", "y"), rel("z", "z")});
    // The four relationships hold three distinct names. Their lines stay in the order of the list,
    // so the indexes below match it.
    ASSERT_EQ(page_->nodes().size(), 3u);
    EXPECT_EQ(page_->nodes()[2]->node_id(), "z");
    const GraphLines& lines = *page_->lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.line(0), QLineF(node("x")->pos(), node("y")->pos()));
    EXPECT_EQ(lines.line(1), QLineF(node("y")->pos(), node("x")->pos()));
    EXPECT_EQ(lines.line(2), lines.line(0));
    EXPECT_EQ(lines.line(3).length(), 0);
    EXPECT_EQ(lines.pen(0).color(), RESTING_GREY);
    EXPECT_EQ(lines.pen(0).widthF(), 1.5);
    EXPECT_FALSE(lines.in_front(0));
    // The metrics count differently from the drawing: the repeated x to y merges into one edge,
    // while y to x and the self-loop count on their own, giving 3 edges for 4 lines. The
    // components are {x, y} and {z}.
    EXPECT_EQ(page_->metrics_label()->text(), "Nodes: 3 | Edges: 3 | Components: 2");

    // The path selectors list the names by code point, with nothing chosen.
    page_->load_relationships({rel("b", "B"), rel("😀", "\xef\xbf\xbd"), rel("ä", "a")});
    QStringList listed;
    for (int i = 0; i < page_->source_selector()->count(); ++i)
        listed << page_->source_selector()->itemText(i);
    // The names are picked to tell orderings apart. Ignoring case would put b and B together, and
    // a locale order would put ä beside a. Comparing UTF-16 units would put the emoji, stored as
    // surrogates, before U+FFFD, although its code point is higher.
    EXPECT_EQ(listed, (QStringList{"B", "a", "b", "ä", "\xef\xbf\xbd", "😀"}));
    EXPECT_EQ(page_->target_selector()->count(), 6);
    // A QComboBox picks its first item by itself when it is filled, so an index of -1 shows that
    // the page has cleared the choice again after filling the selectors.
    EXPECT_EQ(page_->source_selector()->currentIndex(), -1);
    EXPECT_EQ(page_->target_selector()->currentText(), "");
}

// Each name is tested twice, by calling infer_node_type directly and by looking at the node drawn
// for it, so the rule and the drawing cannot drift apart. The mixed case and outer blanks in some
// names check that the type is taken from a normalised copy, while the node keeps its name as
// given.
TEST_F(GraphPageTest, NodeTypesAndColoursComeFromTheTrimmedLowerCasedName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AS13335", "asn"},
        {"as1-edge.example", "asn"},  // a host name starting with "as" and holding a digit
        {"  As64500  ", "asn"},
        {"https://github.com/alice", "profile"},
        {"HTTP://example.org/user/9", "profile"},
        {"192.0.2.10", "ip"},
        {"2001:db8::1", "ip"},
        {"10.0.0", "domain"},  // two dots make no address
        {"ns1.provider.example", "ns"},
        {"dns.example", "ns"},
        {"mail.example", "mx"},
        {"SMTP-relay.example", "mx"},
        {"mx.example", "mx"},
        {"example.com", "domain"},
        {"a.b.c.d", "domain"},  // three dots but no digit
        {"", "domain"},
    };
    // Linking each name to the next turns all 16 into nodes with 15 relationships, the empty name
    // included. Comparing i + 1 with the size keeps the last index in range.
    std::vector<Relationship> chain;
    for (std::size_t i = 0; i + 1 < cases.size(); ++i)
        chain.push_back(rel(cases[i].first, cases[i + 1].first));
    page_->load_relationships(chain);
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(infer_node_type(QString::fromStdString(name)).toStdString(), expected);
        NodeItem* item = node(name);
        // Stops the test here when a name has no node, since the lines below use the pointer.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->node_type().toStdString(), expected);
        EXPECT_EQ(item->pen().color(), node_color(item->node_type()));
        EXPECT_EQ(item->pen().widthF(), 2.5);
        EXPECT_EQ(item->brush().color(), QColor(18, 23, 33));
    }
    EXPECT_EQ(node("AS13335")->pen().color(), QColor(0xbc, 0x8c, 0xff));
    EXPECT_EQ(node("example.com")->pen().color(), QColor(0x00, 0xff, 0x66));
    // No name in the table above yields "cert", so its colour is asked for directly. A type that
    // the colour table does not know gets the grey fallback.
    EXPECT_EQ(node_color(QStringLiteral("cert")), QColor(0xe3, 0xb3, 0x41));
    EXPECT_EQ(node_color(QStringLiteral("anything else")), QColor(0x8b, 0x94, 0x9e));
}

// The four edges hold five names. Two of the edges are correlations, and these share b.example, so
// the filtered drawing has three nodes in a single component.
TEST_F(GraphPageTest, EdgeTypeFilterDrawsOnlyThatTypeAndEmptyShowsANote) {
    const std::vector<Relationship> all = {
        rel("a.example", "192.0.2.1", RelationshipType::RESOLVES_TO),
        rel("a.example", "b.example", RelationshipType::CORRELATED_WITH, "Verified (Analyst Confirmed)"),
        rel("192.0.2.1", "AS64500", RelationshipType::HOSTED_ON_ASN),
        rel("b.example", "c.example", RelationshipType::CORRELATED_WITH),
    };
    page_->load_relationships(all);
    EXPECT_EQ(page_->nodes().size(), 5u);
    QComboBox* filter = page_->edge_filter();
    filter->setCurrentIndex(filter->findText("Correlated With (EERE)"));
    // This also guards the selection above: a filter label that is not found would set index -1,
    // and the count would then tell.
    ASSERT_EQ(page_->filtered_relationships().size(), 2u);
    EXPECT_EQ(page_->lines()->size(), 2u);
    ASSERT_EQ(page_->nodes().size(), 3u);
    // Filtering draws the nodes anew from the edges that are left, so their order and the metrics
    // follow the filtered list and not the full one.
    EXPECT_EQ(page_->nodes()[0]->node_id(), "a.example");
    EXPECT_EQ(page_->nodes()[2]->node_id(), "c.example");
    EXPECT_EQ(page_->metrics_label()->text(), "Nodes: 3 | Edges: 2 | Components: 1");

    // A new list goes through the filter that is set.
    page_->load_relationships({all[0], all[3]});
    // The page keeps the whole list apart from the filtered one. That is what lets a later change
    // of the filter bring edges back without loading them again.
    EXPECT_EQ(page_->relationships().size(), 2u);
    EXPECT_EQ(page_->lines()->size(), 1u);

    // A filter that leaves nothing: the note, empty selectors, zero metrics,
    // and tracing asks for both entities.
    page_->load_relationships(all);
    filter->setCurrentIndex(filter->findText("Historical Link (Wayback)"));
    EXPECT_TRUE(page_->nodes().empty());
    QStringList texts;
    // Collects the text items in the scene, so a label left over from the former drawing would
    // fail the comparison as surely as a missing note.
    for (QGraphicsItem* item : page_->graph_view()->scene()->items()) {
        if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
            texts << text->text();
            EXPECT_EQ(text->brush().color(), QColor(0x8b, 0x94, 0x9e));
        }
    }
    EXPECT_EQ(texts, QStringList{"No matching relationship edges found."});
    EXPECT_EQ(page_->source_selector()->count(), 0);
    EXPECT_EQ(page_->target_selector()->count(), 0);
    EXPECT_EQ(page_->metrics_label()->text(), "Nodes: 0 | Edges: 0 | Components: 0");
    // With both selectors empty there is nothing to trace, and the page answers with a warning
    // instead of searching.
    page_->trace_button()->click();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "Path Routing");
    EXPECT_EQ(last_message().text, "Please select both Source and Target entities.");

    // Types without an entry are seen only under "All Edge Types".
    filter->setCurrentIndex(filter->findText("All Edge Types"));
    // The edge to the ASN has come back, drawn from the list the page kept while the filter hid
    // it.
    EXPECT_EQ(page_->lines()->size(), 4u);
    EXPECT_NE(page_->node("AS64500"), nullptr);
}

TEST_F(GraphPageTest, SearchHighlightsNamesAndTypesThatHoldTheText) {
    page_->load_relationships({rel("shipping.example", "192.0.2.7"), rel("192.0.2.7", "ns1.example"),
                               rel("2001:db8::5", "mail.example")});
    // The query is trimmed and compared without regard to case. "ip" is found inside the name
    // "shipping.example", whose type is domain, and it is the type of the two addresses, whose
    // names do not hold it. The other two nodes match in neither way.
    page_->search_input()->setText(QStringLiteral("  IP "));
    EXPECT_EQ(highlighted(), (QStringList{"shipping.example", "192.0.2.7", "2001:db8::5"}));
    const NodeItem* hit = node("192.0.2.7");
    EXPECT_EQ(hit->pen().color(), SEARCH_CYAN);
    EXPECT_EQ(hit->pen().widthF(), 4.0);
    // A hit changes the outline, the fill and the label together. The fill is a darker shade of
    // the same cyan, so the outline still stands out.
    EXPECT_EQ(hit->brush().color(), SEARCH_CYAN.darker(150));
    EXPECT_EQ(hit->label_item()->brush().color(), SEARCH_CYAN);
    EXPECT_TRUE(highlighted_lines().isEmpty());  // lines are not touched

    page_->search_input()->setText(QStringLiteral("mx"));  // the type of mail.example
    // The new query replaces the former result: the three earlier hits have lost their highlight.
    // An empty query, tested next, highlights nothing, although an empty text is contained in
    // every name.
    EXPECT_EQ(highlighted(), QStringList{"mail.example"});
    page_->search_input()->clear();
    EXPECT_TRUE(highlighted().isEmpty());
    // Clearing restores the colour that belongs to the node's type, so a highlight must not
    // overwrite the type or lose the resting colours.
    EXPECT_EQ(node("192.0.2.7")->pen().color(), node_color(QStringLiteral("ip")));
    EXPECT_EQ(node("192.0.2.7")->label_item()->brush().color(), QColor(0xe6, 0xed, 0xf3));
}

// The names and one confidence value hold markup. The info label uses rich text and must escape
// them, while the connections box and the node labels are plain text and must show them unchanged;
// escaping there would make the entities visible.
TEST_F(GraphPageTest, ClickedNodeShowsItsNameAndLinksAsText) {
    const std::string img = "<img src=x>";
    const std::string link = "<a href=https://evil.example/>x</a>";
    page_->load_relationships({rel(img, link, RelationshipType::RESOLVES_TO, "High <b>"),
                               rel(link, "plain.example", RelationshipType::USES_NAMESERVER, "Medium"),
                               rel(link, link, RelationshipType::ASSOCIATED_DOMAIN, "Low")});
    EXPECT_EQ(node(img)->label_item()->text().toStdString(), img);
    EXPECT_EQ(node(link)->label_item()->text().toStdString(), link);
    EXPECT_GE(page_->source_selector()->findText(QString::fromStdString(link)), 0);

    QTest::mouseClick(page_->graph_view()->viewport(), Qt::LeftButton, {}, on_screen(node(img)));
    EXPECT_TRUE(node(img)->isSelected());
    EXPECT_EQ(page_->info_label()->textFormat(), Qt::RichText);
    // Only the name is escaped. The bold tags and line breaks are the page's own and have to stay
    // markup.
    EXPECT_EQ(page_->info_label()->text(),
              "<b>Selected Entity:</b><br/>&lt;img src=x&gt;<br/><b>Type:</b> DOMAIN");
    EXPECT_EQ(connections().toStdString(), "➔ [resolves_to] " + link + " (High <b>)");

    QTest::mouseClick(page_->graph_view()->viewport(), Qt::LeftButton, {}, on_screen(node(link)));
    EXPECT_EQ(page_->info_label()->text(),
              "<b>Selected Entity:</b><br/>&lt;a href=https://evil.example/&gt;x&lt;/a&gt;<br/><b>Type:</b> "
              "DOMAIN");
    // An edge that ends at the node gets the left arrow with its source, one that starts there the
    // right arrow with its target, in the order of the list. The self-loop fits both but appears
    // once, as outgoing.
    EXPECT_EQ(connections().toStdString(), "⬅ [resolves_to] " + img + " (High <b>)\n" +
                                               "➔ [uses_nameserver] plain.example (Medium)\n" +
                                               "➔ [associated_domain] " + link + " (Low)");
}

TEST_F(GraphPageTest, TracesTheShortestPathAlsoAgainstTheEdgeDirections) {
    // a <- b <- c only against the directions; d -> e apart.
    page_->load_relationships({rel("b", "a"), rel("c", "b"), rel("d", "e"), rel("b", "a")});
    choose_path("a", "c");
    page_->trace_button()->click();
    // A path that is found is shown in the box and the drawing alone, with no message to dismiss.
    EXPECT_TRUE(desktop_.notifier.messages.empty());
    // Hops count the edges and not the nodes, so three nodes make two hops. The sequence runs from
    // source to target, whichever way the edges point.
    EXPECT_EQ(connections(),
              "=== SHORTEST PATH TRACED (2 HOPS) ===\nSource: a\nTarget: c\n\nPath Routing Sequence:\n"
              "  [1] a\n  [2] b\n  [3] c");
    EXPECT_EQ(highlighted(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(node("b")->pen().color(), PATH_GREEN);
    EXPECT_EQ(highlighted_lines(), (QStringList{"b-a", "c-b", "b-a"}));  // the duplicate too
    EXPECT_EQ(page_->lines()->pen(0).color(), PATH_GREEN);
    EXPECT_EQ(page_->lines()->pen(0).widthF(), 3.5);
    EXPECT_TRUE(page_->lines()->in_front(0));
    EXPECT_FALSE(page_->lines()->in_front(2));

    // No path: the box and a message say so, the old highlights are gone.
    choose_path("a", "e");
    page_->trace_button()->click();
    EXPECT_EQ(connections(), "No connected path exists between 'a' and 'e'.");
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Path Routing");
    EXPECT_EQ(last_message().text, "No path found between a and e.");
    EXPECT_TRUE(highlighted().isEmpty());
    EXPECT_TRUE(highlighted_lines().isEmpty());

    // Equal ends get a message of their own, as information and not as a warning.
    choose_path("d", "d");
    page_->trace_button()->click();
    EXPECT_EQ(last_message().text, "Source and Target entities are identical.");
    EXPECT_EQ(last_message().kind, "information");

    // Traces again so that the reset has highlights to remove. It must undo the colour as well as
    // the raised position of the lines.
    choose_path("a", "c");
    page_->trace_button()->click();
    page_->reset_button()->click();
    EXPECT_TRUE(highlighted().isEmpty());
    EXPECT_TRUE(highlighted_lines().isEmpty());
    EXPECT_EQ(page_->lines()->pen(0).color(), RESTING_GREY);
    EXPECT_FALSE(page_->lines()->in_front(0));
}

TEST_F(GraphPageTest, NamesTheServiceTrimsArePassedOverNotLookedUp) {
    // Drawn as stored: " pad.example " and "" are nodes of the drawing; the
    // service trims the first and drops the relationship with the blank end.
    page_->load_relationships(
        {rel(" pad.example ", "hub.example"), rel("hub.example", "far.example"), rel("", "hub.example")});
    // The drawing has four nodes for the names as stored, but the metrics come from the service,
    // which leaves out the blank end together with its relationship: three nodes and two edges.
    EXPECT_EQ(page_->nodes().size(), 4u);
    EXPECT_EQ(page_->metrics_label()->text(), "Nodes: 3 | Edges: 2 | Components: 1");
    choose_path(" pad.example ", "far.example");
    page_->trace_button()->click();
    EXPECT_EQ(connections(),
              "=== SHORTEST PATH TRACED (2 HOPS) ===\nSource: pad.example\nTarget: far.example\n\n"
              "Path Routing Sequence:\n  [1] pad.example\n  [2] hub.example\n  [3] far.example");
    // The path names "pad.example", yet the drawn node is called " pad.example ", so no node
    // matches and the page skips it. Its line to the hub stays unlit too, while the rest of the
    // path is highlighted as usual.
    EXPECT_EQ(highlighted(), (QStringList{"hub.example", "far.example"}));
    EXPECT_EQ(highlighted_lines(), QStringList{"hub.example-far.example"});

    page_->centrality_button()->click();
    // The score is the number of links divided by the number of other nodes: the hub has 2 of 2,
    // the others 1 of 2. Equal scores keep the order of first appearance, which puts pad before
    // far.
    EXPECT_EQ(connections(),
              "=== TOP INFRASTRUCTURE NEXUS NODES (DEGREE CENTRALITY) ===\n\n"
              "• hub.example: 1.000 centrality score\n• pad.example: 0.500 centrality score\n"
              "• far.example: 0.500 centrality score");
    EXPECT_EQ(highlighted(), (QStringList{"hub.example", "far.example"}));
    EXPECT_TRUE(highlighted_lines().isEmpty());
}

TEST_F(GraphPageTest, CentralNexusHighlightsTheFiveMostCentralNodes) {
    page_->load_relationships({rel("a", "b"), rel("b", "c")});
    page_->centrality_button()->click();
    EXPECT_EQ(connections(),
              "=== TOP INFRASTRUCTURE NEXUS NODES (DEGREE CENTRALITY) ===\n\n"
              "• b: 1.000 centrality score\n• a: 0.500 centrality score\n• c: 0.500 centrality score");
    // With fewer than five nodes all of them are highlighted. The text ranks b first, but the
    // helper lists the nodes in drawing order.
    EXPECT_EQ(highlighted(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(node("b")->pen().color(), NEXUS_PINK);

    // A hub with six leaves makes seven nodes, more than the five that are shown. The hub scores
    // 6/6 and each leaf 1/6, or 0.167. The leaves tie, so the cut falls by order and leaves out
    // leaf5 and leaf6.
    std::vector<Relationship> star;
    for (int i = 1; i <= 6; ++i) star.push_back(rel("hub", "leaf" + std::to_string(i)));
    page_->load_relationships(star);
    page_->centrality_button()->click();
    EXPECT_EQ(highlighted(), (QStringList{"hub", "leaf1", "leaf2", "leaf3", "leaf4"}));
    EXPECT_EQ(connections().split('\n').size(), 7);  // title, blank line, five nodes
    EXPECT_TRUE(connections().endsWith("• leaf4: 0.167 centrality score"));
    EXPECT_TRUE(desktop_.notifier.messages.empty());
}

TEST_F(GraphPageTest, ZoomStepsAndFitToView) {
    std::vector<Relationship> ring;
    for (int i = 0; i < 12; ++i)
        ring.push_back(rel("n" + std::to_string(i), "n" + std::to_string((i + 1) % 12)));
    page_->load_relationships(ring);
    ZoomableGraphicsView* view = page_->graph_view();
    // The view scales both axes alike, so the horizontal factor of its transform is enough to
    // measure the zoom.
    const auto scale = [view] { return view->transform().m11(); };

    // Drawing ends with a fit: everything plus 50 units on each side, the
    // scale of the tighter side (the view keeps 2 pixels of its own margin).
    const QRectF wanted = view->scene()->itemsBoundingRect().adjusted(-50, -50, 50, 50);
    const QRectF room = QRectF(view->viewport()->rect()).adjusted(2, 2, -2, -2);
    // The smaller of the two ratios keeps the aspect ratio and still shows everything; the larger
    // one would cut off the other direction.
    const double fitted = std::min(room.width() / wanted.width(), room.height() / wanted.height());
    EXPECT_NEAR(scale(), fitted, 1e-9);
    EXPECT_TRUE(QRectF(view->viewport()->rect()).contains(view->mapFromScene(wanted).boundingRect()));

    // An angle of 120 is one notch of an ordinary mouse wheel. The pixel delta stays empty, so the
    // view has only the angle to go by.
    const auto wheel = [view](QPoint angle) {
        const QPointF at(view->viewport()->rect().center());
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        double factor;
    };
    // The factors for zooming out are the inverses of those for zooming in, 1/1.2 and 1/1.15, so
    // one step each way returns to the same scale. A horizontal wheel has a vertical angle of 0,
    // which is not above zero and counts as zooming out.
    const std::vector<Step> steps = {
        {"zoom in button", [this] { page_->zoom_in_button()->click(); }, 1.2},
        {"zoom out button", [this] { page_->zoom_out_button()->click(); }, 0.8333333333333334},
        {"wheel up",
         [&] {
             wheel({0, 120});
         },
         1.15},
        {"wheel down",
         [&] {
             wheel({0, -120});
         },
         0.8695652173913044},
        {"horizontal wheel",
         [&] {
             wheel({120, 0});
         },
         0.8695652173913044},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The scale is read anew before each step, because the steps act on the same view one
        // after the other and their factors add up by multiplication.
        const double before = scale();
        step.act();
        EXPECT_NEAR(scale(), before * step.factor, 1e-12);
    }
    // A zoomed view stays as it is when resized; Fit to View fits again.
    page_->resize(1000, 700);
    QApplication::processEvents();
    const double zoomed = scale();
    page_->fit_button()->click();
    // The viewport has changed with the page, so the room has to be measured again before the
    // expected scale is worked out.
    const QRectF room_now = QRectF(view->viewport()->rect()).adjusted(2, 2, -2, -2);
    EXPECT_NEAR(scale(), std::min(room_now.width() / wanted.width(), room_now.height() / wanted.height()),
                1e-9);
    // Had the resize fitted the view by itself, the button would have changed nothing and the two
    // scales would be equal.
    EXPECT_NE(scale(), zoomed);
}

TEST_F(GraphPageTest, DraggingANodeMovesItsLinesOnlyAndDraggingTheBackgroundPans) {
    page_->load_relationships({rel("a", "b"), rel("b", "c"), rel("c", "a"), rel("c", "d")});
    NodeItem* b = node("b");
    const QPointF before = b->pos();
    const std::vector<QLineF> lines_before = {page_->lines()->line(0), page_->lines()->line(1),
                                              page_->lines()->line(2), page_->lines()->line(3)};
    drag(on_screen(b), on_screen(b) + QPoint(40, 30));
    // Without a real move the checks on the unchanged lines would pass for nothing, so the test
    // stops here if the drag did not reach the node.
    ASSERT_NE(b->pos(), before);
    // The label keeps its offset from the node, -3 for a name of one character, so it travels with
    // the circle.
    EXPECT_EQ(b->label_item()->scenePos(), b->pos() + QPointF(-3, 22));
    EXPECT_EQ(page_->lines()->line(0), QLineF(node("a")->pos(), b->pos()));
    EXPECT_EQ(page_->lines()->line(1), QLineF(b->pos(), node("c")->pos()));
    EXPECT_EQ(page_->lines()->line(2), lines_before[2]);
    EXPECT_EQ(page_->lines()->line(3), lines_before[3]);
    // The list of lines per node tells which lines have to be redrawn when that node moves.
    EXPECT_EQ(page_->lines()->lines_of(b->index()), (std::vector<int>{0, 1}));

    // A highlighted line follows its node too.
    choose_path("a", "b");
    page_->trace_button()->click();
    ASSERT_TRUE(page_->lines()->is_highlighted(0));
    NodeItem* a = node("a");
    drag(on_screen(a), on_screen(a) + QPoint(-25, 10));
    EXPECT_EQ(page_->lines()->line(0), QLineF(a->pos(), b->pos()));
    EXPECT_EQ(page_->lines()->line(2), QLineF(node("c")->pos(), a->pos()));

    // Zoomed in, a press where no node is (the middle, crossed by lines)
    // scrolls the view instead.
    for (int i = 0; i < 6; ++i) page_->zoom_in_button()->click();
    ZoomableGraphicsView* view = page_->graph_view();
    view->centerOn(0, 0);
    // Copies of the positions at this point, since a and b are no longer where the drawing first
    // put them.
    const QPointF nodes_before[] = {a->pos(), b->pos(), node("c")->pos(), node("d")->pos()};
    const int h = view->horizontalScrollBar()->value();
    const int v = view->verticalScrollBar()->value();
    const QPoint middle = view->mapFromScene(QPointF(0, 0));
    drag(middle, middle + QPoint(-60, -40));
    // The content follows the pointer, so the scroll bars move against it: dragging by -60 and -40
    // raises their values by 60 and 40.
    EXPECT_EQ(view->horizontalScrollBar()->value(), h + 60);
    EXPECT_EQ(view->verticalScrollBar()->value(), v + 40);
    EXPECT_EQ(a->pos(), nodes_before[0]);
    EXPECT_EQ(b->pos(), nodes_before[1]);
    EXPECT_EQ(node("c")->pos(), nodes_before[2]);
    EXPECT_EQ(node("d")->pos(), nodes_before[3]);
}

TEST_F(GraphPageTest, CaseSelectorDrawsTheCaseAndKeepsAnInvestigationGraphWithoutOne) {
    // The title holds markup and a "%2", which must reach the selector unchanged. A text put
    // together with chained arg() calls could take "%2" for a placeholder and lose it.
    const Case older = stored_case("Older <i>case</i> %2", "2026-01-01T00:00:00+00:00", 1);
    const Case newer = stored_case("Harbor", "2026-02-01T00:00:00+00:00", 3);
    std::vector<Relationship> edges = {rel("harbor.example", "203.0.113.5"),
                                       rel("harbor.example", "ns1.example")};
    ASSERT_EQ(service_.add_relationships_to_case(newer.id, edges), 2);
    page_->refresh();
    QComboBox* selector = page_->case_selector();
    ASSERT_EQ(selector->count(), 3);
    // The first entry is a prompt and not a case, so the cases start at index 1. The one with the
    // later date comes first.
    EXPECT_EQ(selector->itemText(0), "Select a Case to View Graph...");
    EXPECT_EQ(selector->itemText(1), "Harbor (3 findings)");
    EXPECT_EQ(selector->itemText(2), "Older <i>case</i> %2 (1 findings)");

    // An investigation's graph stays while no case is chosen.
    page_->load_relationships({rel("investigated.example", "192.0.2.44")});
    page_->refresh();
    EXPECT_NE(page_->node("investigated.example"), nullptr);

    // Choosing a case replaces the investigation's graph: two relationships from one host give
    // three nodes.
    selector->setCurrentIndex(1);
    EXPECT_EQ(page_->nodes().size(), 3u);
    EXPECT_EQ(page_->node("investigated.example"), nullptr);
    std::vector<Relationship> more = {rel("ns1.example", "mail.example", RelationshipType::ADVERTISES_MX)};
    ASSERT_EQ(service_.add_relationships_to_case(newer.id, more), 1);
    // Refreshing reads the chosen case from the store again, so the edge added meanwhile brings in
    // mail.example as a fourth node, and the choice itself survives the refill of the selector.
    page_->refresh();  // the chosen case is drawn again
    EXPECT_EQ(selector->currentIndex(), 1);
    EXPECT_EQ(page_->nodes().size(), 4u);

    // Fills the connections box first, so that the check for an empty box after the prompt is
    // chosen means something.
    QTest::mouseClick(page_->graph_view()->viewport(), Qt::LeftButton, {}, on_screen(node("harbor.example")));
    ASSERT_FALSE(connections().isEmpty());
    selector->setCurrentIndex(0);
    EXPECT_TRUE(page_->nodes().empty());
    // Going back to the prompt leaves the scene quite empty, without the note that a case or
    // filter with no edges gets. The hint is in the info label instead.
    EXPECT_TRUE(page_->graph_view()->scene()->items().isEmpty());
    EXPECT_EQ(page_->info_label()->text(), "Select a case from the dropdown above to load its graph.");
    EXPECT_TRUE(connections().isEmpty());
    EXPECT_EQ(page_->metrics_label()->text(), "Nodes: 0 | Edges: 0 | Components: 0");

    // The chosen case deleted: the first entry, and the drawing stays.
    selector->setCurrentIndex(2);
    ASSERT_EQ(page_->nodes().size(), 0u);  // no relationships: the note
    selector->setCurrentIndex(1);
    ASSERT_TRUE(service_.delete_case(newer.id));
    // Here the refresh moves the selector to the prompt because the case is gone, not because the
    // user chose it. Unlike the choice of the prompt above, this keeps the four nodes on screen.
    page_->refresh();
    EXPECT_EQ(selector->currentIndex(), 0);
    EXPECT_EQ(selector->count(), 2);
    EXPECT_EQ(page_->nodes().size(), 4u);
    EXPECT_TRUE(desktop_.notifier.messages.empty());
}

// Renaming a table makes the queries on it fail as they would with a damaged store. The two parts
// break first the edges of a case and then the list of cases, and neither may cost the user the
// graph on screen.
TEST_F(GraphPageTest, UnreadableStoreIsReportedAndTheDrawingStays) {
    const Case c = stored_case("Harbor", "2026-02-01T00:00:00+00:00");
    page_->refresh();
    page_->load_relationships({rel("kept.example", "192.0.2.1")});
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE relationships RENAME TO gone;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // The case is still listed, so it can be chosen, but reading its relationships fails. The page
    // has to report this before it touches the old drawing.
    page_->case_selector()->setCurrentIndex(1);
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Database Error");
    EXPECT_NE(page_->node("kept.example"), nullptr);

    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE cases RENAME TO cases_gone;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // Removes the message of the first failure, so that the checks below can only be met by a new
    // one.
    desktop_.notifier.messages.clear();
    page_->refresh();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Database Error");
    // The prompt and the one case are still listed: a failed read must not empty the selector.
    EXPECT_EQ(page_->case_selector()->count(), 2);
    EXPECT_NE(page_->node("kept.example"), nullptr);
}

// The two bars at a wide page, at the page width of the default window
// (1280 px) and at that of the smallest (1024 px): a bar whose controls do
// not fit in one row takes two, and no button or selector is cut below its
// size, leaves the page or covers a neighbour.
TEST_F(GraphPageTest, BarsFitTheWindowInOneRowOrTwo) {
    stored_case("A case with a rather long title that would widen a selector to its text",
                "2026-01-01T00:00:00+00:00");
    page_->refresh();
    page_->load_relationships({rel("a-rather-long-subdomain.of-a-rather-long-domain.example", "192.0.2.1")});
    // The controls of each bar from first to last. The row check compares the two ends of this
    // list, so the order matters.
    const std::vector<std::vector<QWidget*>> bars = {
        {page_->case_selector(), page_->edge_filter(), page_->search_input(), page_->zoom_in_button(),
         page_->zoom_out_button(), page_->fit_button()},
        {page_->source_selector(), page_->target_selector(), page_->trace_button(),
         page_->centrality_button(), page_->reset_button()},
    };
    // At 1500 both bars must be in one row and at 728 both in two. At 984 either is accepted, and
    // only the sizes and positions are checked.
    for (const int width : {1500, 984, 728}) {
        page_->resize(width, 700);
        QApplication::processEvents();
        QApplication::processEvents();  // the layout of bars that changed direction
        for (const std::vector<QWidget*>& bar : bars) {
            for (std::size_t i = 0; i < bar.size(); ++i) {
                QWidget* w = bar[i];
                SCOPED_TRACE(std::to_string(width) + " " + w->metaObject()->className() + " " +
                             std::to_string(i));
                // Selectors and the search field may shrink to their minimum width, since their
                // content can be cut or scrolled. A button needs its full size hint, or its
                // caption would be cut.
                const bool selector = qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
                EXPECT_GE(w->width(), selector ? w->minimumWidth() : w->sizeHint().width());
                // The box is mapped to the page, so that controls with different parent widgets
                // can be compared in the same coordinates.
                const QRect box(w->mapTo(page_.get(), QPoint(0, 0)), w->size());
                EXPECT_LE(box.right(), width);
                // Starting after i looks at each pair once and never compares a control with
                // itself.
                for (std::size_t j = i + 1; j < bar.size(); ++j) {
                    EXPECT_FALSE(
                        box.intersects(QRect(bar[j]->mapTo(page_.get(), QPoint(0, 0)), bar[j]->size())));
                }
            }
            // One row when wide, two when narrow.
            const auto middle = [this](QWidget* w) { return w->mapTo(page_.get(), w->rect().center()).y(); };
            const int apart = middle(bar.back()) - middle(bar.front());
            if (width == 1500) {
                EXPECT_LE(std::abs(apart), 2);
            } else if (width == 728) {
                EXPECT_GT(apart, 20);
            }
        }
    }
}

}  // namespace
}  // namespace tz
