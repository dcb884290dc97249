#pragma once
// Graph analytics over a case's relationships: the directed graph whose nodes
// are the entity values at the ends of the edges, its counts, degree
// centrality, connected components, shortest paths, bounded path enumeration
// and radius neighbourhoods. The algorithms are igraph's (through
// app/core/igraph_graph.h); node names, their order and the edge attributes
// are kept here beside the igraph graph.
//
// The service is stateless: every call works only on the graph it is given or
// builds, on the caller's thread. Names that are not nodes and missing paths
// give empty results; nothing is raised and nothing is shown.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/igraph_graph.h"
#include "app/models/relationship.h"

namespace tz {

// The four attributes of an edge, taken from the relationship it came from.
struct GraphEdgeAttributes {
    std::string relationship_type;  // the type's value text
    std::string confidence;         // as stored
    std::string provenance;         // provenance_source
    std::string id;                 // the relationship's identifier
    friend bool operator==(const GraphEdgeAttributes&, const GraphEdgeAttributes&) = default;
};

// A directed graph with at most one edge per ordered pair of nodes (a later
// relationship between the same source and target replaces the attributes)
// and self-loops allowed, plus its undirected view (one edge wherever an edge
// runs in either direction). Built by GraphService::build_relationship_graph.
class RelationshipGraph {
public:
    struct Edge {
        std::int64_t source;  // node indices
        std::int64_t target;
        GraphEdgeAttributes attributes;
    };

    RelationshipGraph() = default;

    std::int64_t node_count() const { return static_cast<std::int64_t>(nodes_.size()); }
    std::int64_t edge_count() const { return static_cast<std::int64_t>(edges_.size()); }
    // Node names in the order in which they first appeared.
    const std::vector<std::string>& nodes() const { return nodes_; }
    // Edges in the order in which their ordered pair first appeared.
    const std::vector<Edge>& edges() const { return edges_; }
    bool has_node(std::string_view name) const { return node_index(name).has_value(); }
    std::optional<std::int64_t> node_index(std::string_view name) const;
    // The attributes of the edge from `source` to `target`, if there is one.
    const GraphEdgeAttributes* edge(std::string_view source, std::string_view target) const;

    const IgraphGraph& directed_graph() const { return directed_; }
    const IgraphGraph& undirected_graph() const { return undirected_; }

private:
    friend class GraphService;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::vector<std::string> nodes_;
    std::unordered_map<std::string, std::int64_t, NameHash, std::equal_to<>> index_;
    std::vector<Edge> edges_;
    std::unordered_map<std::uint64_t, std::size_t> edge_by_pair_;  // (source << 32 | target) -> edges_ slot
    IgraphGraph directed_;
    IgraphGraph undirected_;
};

struct GraphAnalyticsResult {
    std::int64_t node_count = 0;
    std::int64_t edge_count = 0;  // edges of the directed graph
    std::unordered_map<std::string, double> degree_centrality;
    // At most 15: highest score first, equal scores in node order.
    std::vector<std::pair<std::string, double>> top_nodes_by_centrality;
    std::int64_t connected_components_count = 0;
};

class GraphService {
public:
    // Confidence grade used by the minimum-confidence filter: "low" 1,
    // "medium" 2, "high" 3, "verified" 4 for the whole text lower-cased; empty
    // counts as "high"; any other text grades 2 (so "Verified (Analyst
    // Confirmed)" grades 2).
    static int confidence_grade(std::string_view confidence);

    // The directed graph of `relationships`, in list order. With a non-empty
    // `filter_edge_types` (type value texts) only those types are kept; with a
    // `min_confidence` that is one of the four grade words, relationships
    // graded below it are dropped (any other text drops nothing). Both ends
    // are trimmed; a relationship with a blank end adds nothing.
    RelationshipGraph build_relationship_graph(
        const std::vector<Relationship>& relationships,
        const std::optional<std::set<std::string>>& filter_edge_types = std::nullopt,
        const std::optional<std::string>& min_confidence = std::nullopt) const;

    // Counts, degree centrality on the undirected view (degree / (nodes - 1),
    // a self-loop adding 2; a single node scores 1.0), the top list and the
    // number of connected components of the undirected view.
    GraphAnalyticsResult calculate_metrics(const RelationshipGraph& graph) const;

    // One path with the fewest edges from source to target (names trimmed),
    // both ends included, on the undirected view or, with `undirected` false,
    // along the edge directions. Equal names give the one-node path; a name
    // that is not a node, or no path, gives an empty list.
    std::vector<std::string> find_shortest_path(const RelationshipGraph& graph, std::string_view source_node,
                                                std::string_view target_node, bool undirected = true) const;

    // Every simple path (no node twice) from source to target (names trimmed)
    // with at most `cutoff` edges, on the view chosen as above. A cutoff below
    // 1 gives no path; equal names give the one-node path alone. A name that
    // is not a node, or a failure of the enumeration, gives an empty list.
    std::vector<std::vector<std::string>> find_all_paths(const RelationshipGraph& graph,
                                                         std::string_view source_node,
                                                         std::string_view target_node, int cutoff = 4,
                                                         bool undirected = true) const;

    // Every node within `radius` edges of `node` (used untrimmed) on the
    // undirected view, the node itself included. Empty when `node` is not a
    // node or the radius is negative.
    std::set<std::string> get_neighbors(const RelationshipGraph& graph, std::string_view node,
                                        int radius = 1) const;
};

}  // namespace tz
