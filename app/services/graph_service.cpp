#include "app/services/graph_service.h"

#include <algorithm>

#include "app/core/text_utils.h"

namespace tz {

namespace {

std::uint64_t pair_key(std::int64_t source, std::int64_t target) {
    return (static_cast<std::uint64_t>(source) << 32) | static_cast<std::uint64_t>(target);
}

// The grade of a text that is exactly one of the four words (any case), else 0.
int word_grade(std::string_view confidence) {
    const std::string lowered = ascii_lower(confidence);
    if (lowered == "low") return 1;
    if (lowered == "medium") return 2;
    if (lowered == "high") return 3;
    if (lowered == "verified") return 4;
    return 0;
}

std::vector<std::string> names_of(const RelationshipGraph& graph, const IgraphGraph::Path& path) {
    std::vector<std::string> names;
    names.reserve(path.size());
    for (const auto vertex : path) names.push_back(graph.nodes()[static_cast<std::size_t>(vertex)]);
    return names;
}

const IgraphGraph& view_of(const RelationshipGraph& graph, bool undirected) {
    return undirected ? graph.undirected_graph() : graph.directed_graph();
}

}  // namespace

std::optional<std::int64_t> RelationshipGraph::node_index(std::string_view name) const {
    const auto it = index_.find(name);
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

const GraphEdgeAttributes* RelationshipGraph::edge(std::string_view source, std::string_view target) const {
    const auto s = node_index(source);
    const auto t = node_index(target);
    if (!s || !t) return nullptr;
    const auto it = edge_by_pair_.find(pair_key(*s, *t));
    return it == edge_by_pair_.end() ? nullptr : &edges_[it->second].attributes;
}

int GraphService::confidence_grade(std::string_view confidence) {
    // Upper- and lower-case forms of the four words are ASCII, so ASCII
    // folding decides exactly as a full Unicode lower-casing would.
    if (confidence.empty()) return 3;
    const int grade = word_grade(confidence);
    return grade == 0 ? 2 : grade;
}

RelationshipGraph GraphService::build_relationship_graph(const std::vector<Relationship>& relationships,
                                                         const std::optional<std::set<std::string>>& filter_edge_types,
                                                         const std::optional<std::string>& min_confidence) const {
    const int minimum = min_confidence ? word_grade(*min_confidence) : 0;
    const bool filter_types = filter_edge_types && !filter_edge_types->empty();

    RelationshipGraph graph;
    const auto add_node = [&graph](std::string name) {
        const auto [it, added] = graph.index_.try_emplace(std::move(name), graph.node_count());
        if (added) graph.nodes_.push_back(it->first);
        return it->second;
    };

    for (const Relationship& r : relationships) {
        const std::string& type = to_value(r.relationship_type);
        if (filter_types && !filter_edge_types->contains(type)) continue;
        if (confidence_grade(r.confidence) < minimum) continue;
        std::string source = strip(r.source_node);
        std::string target = strip(r.target_node);
        if (source.empty() || target.empty()) continue;
        const std::int64_t s = add_node(std::move(source));
        const std::int64_t t = add_node(std::move(target));
        GraphEdgeAttributes attributes{type, r.confidence, r.provenance_source, r.id};
        const auto [slot, added] = graph.edge_by_pair_.try_emplace(pair_key(s, t), graph.edges_.size());
        if (added)
            graph.edges_.push_back({s, t, std::move(attributes)});
        else
            graph.edges_[slot->second].attributes = std::move(attributes);
    }

    std::vector<IgraphGraph::Vertex> ends;
    ends.reserve(graph.edges_.size() * 2);
    for (const auto& e : graph.edges_) {
        ends.push_back(e.source);
        ends.push_back(e.target);
    }
    graph.directed_ = IgraphGraph::directed(graph.node_count(), ends);
    graph.undirected_ = graph.directed_.undirected_view();
    return graph;
}

GraphAnalyticsResult GraphService::calculate_metrics(const RelationshipGraph& graph) const {
    GraphAnalyticsResult result;
    result.node_count = graph.node_count();
    result.edge_count = graph.edge_count();
    const std::int64_t n = graph.node_count();
    if (n == 0) return result;

    std::vector<double> scores(static_cast<std::size_t>(n), 0.0);
    if (n == 1) {
        scores[0] = 1.0;
    } else {
        const std::vector<IgraphGraph::Vertex> degrees = graph.undirected_graph().degrees();
        if (static_cast<std::int64_t>(degrees.size()) == n)
            for (std::size_t i = 0; i < scores.size(); ++i)
                scores[i] = static_cast<double>(degrees[i]) / static_cast<double>(n - 1);
    }
    result.degree_centrality.reserve(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) result.degree_centrality.emplace(graph.nodes()[i], scores[i]);

    // Highest score first, equal scores in node order; only 15 are kept.
    std::vector<std::size_t> order(scores.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t top = std::min<std::size_t>(15, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                      [&scores](std::size_t a, std::size_t b) {
                          return scores[a] != scores[b] ? scores[a] > scores[b] : a < b;
                      });
    for (std::size_t i = 0; i < top; ++i) result.top_nodes_by_centrality.emplace_back(graph.nodes()[order[i]], scores[order[i]]);

    result.connected_components_count = graph.undirected_graph().component_count().value_or(0);
    return result;
}

std::vector<std::string> GraphService::find_shortest_path(const RelationshipGraph& graph,
                                                          std::string_view source_node,
                                                          std::string_view target_node, bool undirected) const {
    const auto s = graph.node_index(strip(source_node));
    const auto t = graph.node_index(strip(target_node));
    if (!s || !t) return {};
    return names_of(graph, view_of(graph, undirected).shortest_path(*s, *t));
}

std::vector<std::vector<std::string>> GraphService::find_all_paths(const RelationshipGraph& graph,
                                                                   std::string_view source_node,
                                                                   std::string_view target_node, int cutoff,
                                                                   bool undirected) const {
    const auto s = graph.node_index(strip(source_node));
    const auto t = graph.node_index(strip(target_node));
    if (!s || !t) return {};
    std::vector<std::vector<std::string>> paths;
    for (const auto& path : view_of(graph, undirected).simple_paths(*s, *t, cutoff))
        paths.push_back(names_of(graph, path));
    return paths;
}

std::set<std::string> GraphService::get_neighbors(const RelationshipGraph& graph, std::string_view node,
                                                  int radius) const {
    const auto v = graph.node_index(node);
    if (!v) return {};
    std::set<std::string> neighbours;
    for (const auto vertex : graph.undirected_graph().neighbourhood(*v, radius))
        neighbours.insert(graph.nodes()[static_cast<std::size_t>(vertex)]);
    return neighbours;
}

}  // namespace tz
