// The graph analytics service: networkx's answers on a table of small graphs
// (tests/fixtures/graph/networkx_expected.json, written by the script beside
// it), the building rules and the igraph layer's error handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/core/igraph_graph.h"
#include "app/core/json_text.h"
#include "app/services/graph_service.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using Paths = std::vector<std::vector<std::string>>;

// The id is left to the model's default; the tests that compare edges read it back from the record
// built here.
Relationship rel(std::string source, std::string target, std::string confidence = "High",
                 RelationshipType type = RelationshipType::RESOLVES_TO, std::string provenance = "fixture") {
    Relationship r;
    r.source_node = std::move(source);
    r.target_node = std::move(target);
    r.confidence = std::move(confidence);
    r.relationship_type = type;
    r.provenance_source = std::move(provenance);
    return r;
}

// A file that did not open gives the parser no input, and the parser throws, so a missing table
// fails the test instead of comparing nothing.
json load_expected() {
    std::ifstream in(std::string(TZ_TEST_FIXTURES_DIR) + "/graph/networkx_expected.json");
    return json::parse(in);
}

Paths paths_of(const json& rows) { return rows.get<Paths>(); }

Paths sorted(Paths paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(GraphService, AnswersAsNetworkxOnTheTableOfSmallGraphs) {
    const json expected = load_expected();
    const GraphService service;
    // An empty or cut-down table would let the loop below pass without checking much, so the
    // number of graphs is asserted first.
    ASSERT_GE(expected["graphs"].size(), 7u);
    for (const auto& [name, want] : expected["graphs"].items()) {
        SCOPED_TRACE(name);
        std::vector<Relationship> relationships;
        for (const auto& pair : want["relationships"]) relationships.push_back(rel(pair[0], pair[1]));
        const RelationshipGraph graph = service.build_relationship_graph(relationships);

        // Vector equality checks the order of the nodes as well as their names, and the
        // tie-breaking in the top list depends on that order.
        EXPECT_EQ(graph.nodes(), want["nodes"].get<std::vector<std::string>>());
        const GraphAnalyticsResult metrics = service.calculate_metrics(graph);
        EXPECT_EQ(metrics.node_count, want["node_count"].get<std::int64_t>());
        EXPECT_EQ(metrics.edge_count, want["edge_count"].get<std::int64_t>());
        EXPECT_EQ(metrics.connected_components_count, want["connected_components_count"].get<std::int64_t>());
        // The loop below walks only the expected nodes, so the size check is what catches a
        // surplus node in the answer. It stops the test early because the counts must agree before
        // scores are worth comparing.
        ASSERT_EQ(metrics.degree_centrality.size(), want["degree_centrality"].size());
        for (const auto& [node, score] : want["degree_centrality"].items())
            EXPECT_NEAR(metrics.degree_centrality.at(node), score.get<double>(), 1e-12) << node;
        // The loop indexes both lists with the same i, so it may only run once their lengths are
        // known to agree.
        ASSERT_EQ(metrics.top_nodes_by_centrality.size(), want["top_nodes_by_centrality"].size());
        for (std::size_t i = 0; i < metrics.top_nodes_by_centrality.size(); ++i) {
            EXPECT_EQ(metrics.top_nodes_by_centrality[i].first, want["top_nodes_by_centrality"][i][0]) << i;
            EXPECT_NEAR(metrics.top_nodes_by_centrality[i].second,
                        want["top_nodes_by_centrality"][i][1].get<double>(), 1e-12);
        }

        // Which of several equally short paths comes back is ours to choose:
        // it must be one of those networkx lists.
        for (const auto& row : want["shortest_paths"]) {
            for (const bool undirected : {true, false}) {
                SCOPED_TRACE(row.dump() + (undirected ? " undirected" : " directed"));
                const Paths all = paths_of(row[undirected ? "undirected" : "directed"]);
                const auto path = service.find_shortest_path(graph, row["source"].get<std::string>(),
                                                             row["target"].get<std::string>(), undirected);
                // An empty list in the table means the target cannot be reached, and the service
                // says the same with an empty path. Otherwise the path must match one listed row
                // in full.
                if (all.empty())
                    EXPECT_TRUE(path.empty());
                else
                    EXPECT_NE(std::find(all.begin(), all.end(), path), all.end());
            }
        }
        for (const auto& row : want["all_paths"]) {
            for (const bool undirected : {true, false}) {
                SCOPED_TRACE(row.dump() + (undirected ? " undirected" : " directed"));
                // Only the service's answer is sorted; the table's rows are compared as they
                // stand, so they have to be stored in ascending order.
                EXPECT_EQ(sorted(service.find_all_paths(graph, row["source"].get<std::string>(),
                                                        row["target"].get<std::string>(),
                                                        row["cutoff"].get<int>(), undirected)),
                          paths_of(row[undirected ? "undirected" : "directed"]));
            }
        }
        for (const auto& row : want["neighbors"]) {
            SCOPED_TRACE(row.dump());
            const auto hood =
                service.get_neighbors(graph, row["node"].get<std::string>(), row["radius"].get<int>());
            // The service answers with an ordered set, so the names come out ascending and the
            // table has to list them that way too.
            EXPECT_EQ(std::vector<std::string>(hood.begin(), hood.end()),
                      row["nodes"].get<std::vector<std::string>>());
        }
    }
}

TEST(GraphService, BuildingTrimsEndsSkipsBlanksAndKeepsTheLaterAttributesOfAPair) {
    const GraphService service;
    // After trimming, this is the same a->b pair as the first record, but every attribute differs,
    // so the check on the edge shows which of the two won.
    auto first = rel(" a ", "b\t", "Low", RelationshipType::RESOLVES_TO, "dns");
    auto later = rel("a", " b", "Medium", RelationshipType::SUBDOMAIN_OF, "crt");
    // Two of the six rows have a blank end, one of them only a no-break space, and are dropped
    // whole. The two a->b rows fold into one, which leaves three edges, and no blank name turns up
    // among the nodes.
    const auto graph = service.build_relationship_graph(
        {first, rel("  ", "c"), rel("c", "\u00a0"), rel("b", "a"), later, rel("c", "c")});

    EXPECT_EQ(graph.nodes(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(graph.edge_count(), 3);  // a->b, b->a, c->c
    const auto ab = graph.edge("a", "b");
    ASSERT_TRUE(ab.has_value());
    // All four attributes must come from the later record; a mix of old and new values would fail
    // here.
    EXPECT_EQ(*ab, (GraphEdgeAttributes{"subdomain_of", "Medium", "crt", later.id}));
    // The replaced edge keeps the place of the pair's first appearance.
    EXPECT_EQ(graph.edge_at(0).attributes.id, later.id);
    EXPECT_TRUE(graph.edge("c", "c").has_value());
    EXPECT_FALSE(graph.edge("b", "c").has_value());

    const auto metrics = service.calculate_metrics(graph);
    // The score is the degree divided by the node count less one, here 2. Node a has one
    // undirected edge, so 1/2 = 0.5, and the self-loop gives c 2/2 = 1.0. The components are {a,
    // b} and {c}.
    EXPECT_DOUBLE_EQ(metrics.degree_centrality.at("a"), 0.5);  // a<->b is one undirected edge
    EXPECT_DOUBLE_EQ(metrics.degree_centrality.at("c"), 1.0);  // the self-loop counts 2
    EXPECT_EQ(metrics.connected_components_count, 2);
}

TEST(GraphService, FiltersByEdgeTypeAndMinimumConfidence) {
    const GraphService service;
    const std::vector<Relationship> relationships = {
        rel("v1", "x", "Verified (Analyst Confirmed)"),
        rel("h1", "x", "High (Cryptographic / Direct Handshake)"),
        rel("h2", "x", "High"),
        rel("v2", "x", "verified"),
        rel("e", "x", ""),
        rel("m", "x", "medium", RelationshipType::USES_NAMESERVER),
        rel("l", "x", "LOW", RelationshipType::USES_NAMESERVER),
    };
    // Every row points at x from a source of its own, so the source names, listed in edge order,
    // tell exactly which rows passed the filters.
    const auto sources = [&](const std::optional<std::set<std::string>>& types,
                             const std::optional<std::string>& min) {
        std::vector<std::string> names;
        const auto graph = service.build_relationship_graph(relationships, types, min);
        for (const auto& e : graph.edges()) names.push_back(graph.nodes()[e.source]);
        return names;
    };
    using V = std::vector<std::string>;
    // Case is ignored and an empty confidence passes as High, though not as Verified. The long
    // labels of v1 and h1 do not pass at High even though they begin with such a word; they pass
    // from Medium down.
    EXPECT_EQ(sources(std::nullopt, "High"), (V{"h2", "v2", "e"}));
    EXPECT_EQ(sources(std::nullopt, "medium"), (V{"v1", "h1", "h2", "v2", "e", "m"}));
    EXPECT_EQ(sources(std::nullopt, "VERIFIED"), (V{"v2"}));
    // A minimum that is not one of the four words drops nothing.
    EXPECT_EQ(sources(std::nullopt, "High (Cryptographic / Direct Handshake)").size(), relationships.size());
    // The type filter alone keeps both nameserver rows. With a minimum as well, a row must satisfy
    // both, so the LOW one goes.
    EXPECT_EQ(sources(std::set<std::string>{"uses_nameserver"}, std::nullopt), (V{"m", "l"}));
    EXPECT_EQ(sources(std::set<std::string>{"uses_nameserver"}, "medium"), (V{"m"}));
    // An empty set of types works like no type filter at all; it does not mean that nothing
    // matches.
    EXPECT_EQ(sources(std::set<std::string>{}, std::nullopt).size(), relationships.size());
}

TEST(GraphService, TopListHoldsFifteenWithTiesInNodeOrder) {
    const GraphService service;
    std::vector<Relationship> relationships;
    // Twenty leaves and the hub make 21 nodes, so scores are degrees over 20: the hub has 20/20 =
    // 1.0, leaf3 and leaf7 reach 2/20 = 0.1 through the extra edge, and the other leaves have 1/20
    // = 0.05.
    for (int i = 0; i < 20; ++i) relationships.push_back(rel("leaf" + std::to_string(i), "hub"));
    relationships.push_back(rel("leaf3", "leaf7"));
    const auto metrics = service.calculate_metrics(service.build_relationship_graph(relationships));

    EXPECT_EQ(metrics.degree_centrality.size(), 21u);
    ASSERT_EQ(metrics.top_nodes_by_centrality.size(), 15u);
    std::vector<std::string> names;
    for (const auto& [node, score] : metrics.top_nodes_by_centrality) names.push_back(node);
    // The hub, leaf3 and leaf7 leave twelve places for eighteen leaves with equal scores. They are
    // filled in node order, so the list ends at leaf13.
    EXPECT_EQ(names,
              (std::vector<std::string>{"hub", "leaf3", "leaf7", "leaf0", "leaf1", "leaf2", "leaf4", "leaf5",
                                        "leaf6", "leaf8", "leaf9", "leaf10", "leaf11", "leaf12", "leaf13"}));
    EXPECT_DOUBLE_EQ(metrics.top_nodes_by_centrality[0].second, 1.0);
    EXPECT_DOUBLE_EQ(metrics.top_nodes_by_centrality[1].second, 0.1);
}

// Enough names and pairs to make the lookup tables grow and collide.
TEST(GraphService, KeepsEveryNameAndPairOfALargerGraph) {
    const GraphService service;
    std::vector<Relationship> relationships;
    const auto name = [](int i) { return "host-" + std::to_string(i) + ".example.test"; };
    // Each i points at i + 2000, and the next loop adds the reverse for even i only. That makes
    // 4000 names and 2000 + 1000 = 3000 directed edges.
    for (int i = 0; i < 2000; ++i) relationships.push_back(rel(name(i), name(i + 2000)));
    for (int i = 0; i < 2000; i += 2) relationships.push_back(rel(name(i + 2000), name(i)));
    const auto graph = service.build_relationship_graph(relationships);

    ASSERT_EQ(graph.node_count(), 4000);
    ASSERT_EQ(graph.edge_count(), 3000);
    // The index of a name must be its position in nodes(). The assertion stops at the first
    // mismatch rather than reporting thousands.
    for (std::int64_t i = 0; i < graph.node_count(); ++i)
        ASSERT_EQ(graph.node_index(graph.nodes()[i]), i) << graph.nodes()[i];
    for (const auto& r : relationships) {
        const auto e = graph.edge(r.source_node, r.target_node);
        ASSERT_TRUE(e.has_value()) << r.source_node << " -> " << r.target_node;
        // Matching the id shows that the lookup found this very pair's record and not that of a
        // colliding one.
        EXPECT_EQ(e->id, r.id);
    }
    // Both names exist but no edge joins them, while name(4000) is one past the last name used.
    EXPECT_FALSE(graph.edge(name(1), name(0)).has_value());
    EXPECT_FALSE(graph.has_node(name(4000)));
    // Every second pair runs both ways: one undirected edge each.
    EXPECT_EQ(graph.undirected_graph().edge_count(), 2000);
}

TEST(GraphService, PathNamesAreTrimmedNeighbourNamesAreNot) {
    const GraphService service;
    const auto graph = service.build_relationship_graph({rel("a", "b"), rel("c", "b")});
    // The edges are a->b and c->b, so a reaches c only when direction is ignored, which is the
    // default. The directed search on the next line finds nothing.
    EXPECT_EQ(service.find_shortest_path(graph, " a ", "c\n"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(service.find_shortest_path(graph, "a", "c", false).empty());
    EXPECT_EQ(service.find_all_paths(graph, " c", "a "), (Paths{{"c", "b", "a"}}));
    // The padded name matches no node, so the answer is empty. For a known node the answer
    // includes the node itself, and a negative radius gives an empty set. A radius beyond the
    // graph's size just takes in all that can be reached, here also c against the direction of its
    // edge.
    EXPECT_TRUE(service.get_neighbors(graph, " a").empty());
    EXPECT_EQ(service.get_neighbors(graph, "a"), (std::set<std::string>{"a", "b"}));
    EXPECT_TRUE(service.get_neighbors(graph, "a", -1).empty());
    EXPECT_EQ(service.get_neighbors(graph, "a", 1000), (std::set<std::string>{"a", "b", "c"}));
}

// igraph's default handler aborts the process; ours turns the error into the
// call's empty answer and logs it.
TEST(IgraphGraph, LibraryErrorsGiveEmptyAnswersAndAWarning) {
    test::LogCapture logs;
    // Edges are a flat list of from and to indices. The three calls fail on an endpoint outside
    // the two vertices, an odd number of entries and a negative vertex count.
    EXPECT_FALSE(IgraphGraph::directed(2, {0, 5}).valid());
    EXPECT_FALSE(IgraphGraph::directed(2, {0}).valid());
    EXPECT_FALSE(IgraphGraph::directed(-1, {}).valid());

    const IgraphGraph graph = IgraphGraph::directed(3, {0, 1, 1, 2});
    ASSERT_TRUE(graph.valid());
    // The graph itself is valid here; each of these three calls names a vertex outside 0 to 2.
    EXPECT_TRUE(graph.shortest_path(0, 7).empty());
    EXPECT_TRUE(graph.simple_paths(-1, 2, 3).empty());
    EXPECT_TRUE(graph.neighbourhood(9, 1).empty());
    const auto warnings = logs.messages(LogLevel::Warning);
    // Six calls fail above, but only the five that get as far as igraph leave a warning.
    EXPECT_EQ(warnings.size(), 5u);  // {0, 5} is refused before igraph sees it
    for (const auto& w : warnings) EXPECT_EQ(w.rfind("igraph error: ", 0), 0u) << w;

    // The library is still in order afterwards.
    EXPECT_EQ(graph.shortest_path(0, 2), (IgraphGraph::Path{0, 1, 2}));
    // The undirected graph is built from the same list and can be walked backwards from 2 to 0.
    EXPECT_EQ(IgraphGraph::undirected(3, {0, 1, 1, 2}).shortest_path(2, 0), (IgraphGraph::Path{2, 1, 0}));

    // A default-constructed graph holds nothing, yet can still be asked. Its component count is
    // absent rather than zero.
    const IgraphGraph none;
    EXPECT_EQ(none.vertex_count(), 0);
    EXPECT_TRUE(none.degrees().empty());
    EXPECT_FALSE(none.component_count().has_value());
}

}  // namespace
}  // namespace tz
