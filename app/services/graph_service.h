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
#include <memory>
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
// The texts are views into the graph that hands them out and live as long as
// that graph.
struct GraphEdgeAttributes {
    std::string_view relationship_type;  // the type's value text
    std::string_view confidence;         // as stored
    std::string_view provenance;         // provenance_source
    std::string_view id;                 // the relationship's identifier
    friend bool operator==(const GraphEdgeAttributes&, const GraphEdgeAttributes&) = default;
};

// A directed graph with at most one edge per ordered pair of nodes (a later
// relationship between the same source and target replaces the attributes)
// and self-loops allowed, plus its undirected view (one edge wherever an edge
// runs in either direction). Built by GraphService::build_relationship_graph;
// its nodes, edges and attributes do not change afterwards.
class RelationshipGraph {
public:
    struct Edge {
        std::int64_t source;  // node indices
        std::int64_t target;
        GraphEdgeAttributes attributes;
    };

    RelationshipGraph();
    ~RelationshipGraph();
    RelationshipGraph(RelationshipGraph&&) noexcept;
    RelationshipGraph& operator=(RelationshipGraph&&) noexcept;

    std::int64_t node_count() const { return static_cast<std::int64_t>(nodes_.size()); }
    std::int64_t edge_count() const { return static_cast<std::int64_t>(edges_.size()); }
    // Node names in the order in which they first appeared.
    const std::vector<std::string>& nodes() const { return nodes_; }
    std::optional<std::int64_t> node_index(std::string_view name) const;
    bool has_node(std::string_view name) const { return node_index(name).has_value(); }
    // Edges in the order in which their ordered pair first appeared.
    Edge edge_at(std::int64_t index) const;
    std::vector<Edge> edges() const;
    // The attributes of the edge from `source` to `target`, if there is one.
    std::optional<GraphEdgeAttributes> edge(std::string_view source, std::string_view target) const;

    // The igraph graphs, with vertex i = node i. The directed one is built on
    // first use.
    const IgraphGraph& directed_graph() const;
    const IgraphGraph& undirected_graph() const { return undirected_; }

private:
    friend class GraphService;
    // An edge as kept: node indices, the type, and its three texts stored one
    // after another in text_ from `text_offset`.
    struct StoredEdge {
        std::uint32_t source;
        std::uint32_t target;
        RelationshipType type;
        std::uint32_t confidence_length;
        std::uint32_t provenance_length;
        std::uint32_t id_length;
        std::uint64_t text_offset;
    };
    struct Lazy;

    // One slot per unordered pair of nodes {lesser, greater}: the edge from
    // the lesser to the greater (or the self-loop) and the edge back, each as
    // its index + 1, 0 when absent.
    struct PairSlot {
        std::uint64_t key;  // lesser << 32 | greater; all ones when free
        std::uint32_t forward;
        std::uint32_t backward;
    };

    const PairSlot* find_pair(std::int64_t a, std::int64_t b) const;
    // Where `name` (with hash name_hash(name)) sits in name_slots_, or the
    // free slot where it would go.
    std::size_t name_position(std::string_view name, std::size_t hash) const;
    // The node's index, adding it when new; `hash` is name_hash(name).
    std::uint32_t intern(std::string_view name, std::size_t hash);
    void grow_names();
    // Adds the edge, or gives an existing one the relationship's attributes.
    // Returns true when the pair of nodes had no edge in either direction.
    bool add_edge(std::uint32_t source, std::uint32_t target, const Relationship& r);

    std::vector<std::string> nodes_;
    // Open-addressing tables (linear probing, sizes powers of two, at most
    // half full): a name's slot holds the upper 32 bits of its hash and its
    // node index + 1 (0 is free).
    std::vector<std::uint64_t> name_slots_;
    std::vector<PairSlot> pair_slots_;
    std::vector<StoredEdge> edges_;
    std::string text_;  // every attribute text, one after another
    IgraphGraph undirected_;
    std::unique_ptr<Lazy> lazy_;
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
    // The graph library the algorithms come from, as the graph page names it.
    static constexpr const char* library_name = "igraph";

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
