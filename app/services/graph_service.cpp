/*
 * Turns a list of relationships into an in-memory graph and answers questions about it: degree
 * centrality, connected components, paths and neighbourhoods. The build interns node names to
 * dense indexes through one hash table and finds the edges of a pair of nodes through a second
 * one, keyed by the unordered pair. Both tables are probed linearly, so they need a power-of-two
 * size and at least one free slot. The undirected view is made during the build, the directed one
 * on first request; queries translate names to indexes, run on one of these views and translate
 * the vertices back to names.
 */
#include "app/services/graph_service.h"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

#include "app/core/text_utils.h"

namespace tz {

namespace {

// Marks an unused pair slot. No real pair has this key: both indexes would have to be 0xffffffff,
// and a name slot, which keeps index + 1 in 32 bits, cannot hold that index.
constexpr std::uint64_t kFreePair = ~std::uint64_t{0};

// Both indexes must fit in 32 bits, or they would run into each other. Callers pass the smaller
// one first, so 3 -> 7 and 7 -> 3 share the key 0x0000000300000007.
std::uint64_t pair_key(std::int64_t source, std::int64_t target) {
    return (static_cast<std::uint64_t>(source) << 32) | static_cast<std::uint64_t>(target);
}

// The splitmix64 finaliser: every bit of the pair reaches the low bits.
std::size_t pair_home(std::uint64_t key, std::size_t mask) {
    key = (key ^ (key >> 30)) * 0xbf58476d1ce4e5b9ull;
    key = (key ^ (key >> 27)) * 0x94d049bb133111ebull;
    return static_cast<std::size_t>(key ^ (key >> 31)) & mask;
}

// Lookup, interning and table growth must all use this one hash, or stored names would no longer
// be found. The name table takes positions from its low bits and a tag from its upper 32 bits,
// which relies on a 64-bit std::size_t.
std::size_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// The grade of a text that is exactly one of the four words (any case), else 0.
// The upper- and lower-case forms of the four words are ASCII, so ASCII
// folding decides exactly as a full Unicode lower-casing would.
int word_grade(std::string_view confidence) {
    const std::string lowered = ascii_lower(confidence);
    if (lowered == "low") return 1;
    if (lowered == "medium") return 2;
    if (lowered == "high") return 3;
    if (lowered == "verified") return 4;
    return 0;
}

// Leaves out the space, control characters and every byte from 0x7f up; a byte above ASCII may
// belong to a Unicode space, so such text goes the slow way through strip.
bool plain_ascii(unsigned char c) { return c > 0x20 && c < 0x7f; }

// `text` without surrounding white space: a view of it when it needs no
// trimming (the common case), else the trimmed copy kept in `scratch`.
std::string_view trimmed(const std::string& text, std::string& scratch) {
    // Checking the two end bytes is enough, since inner white space stays. The returned view lives
    // only as long as `text` or `scratch`, whichever it points into.
    if (!text.empty() && plain_ascii(static_cast<unsigned char>(text.front())) &&
        plain_ascii(static_cast<unsigned char>(text.back())))
        return text;
    scratch = strip(text);
    return scratch;
}

// Vertex numbers equal positions in nodes(), because both views are built from the same node
// indexes.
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

// Held through a pointer because a std::once_flag can be neither moved nor copied, while the graph
// itself is movable.
struct RelationshipGraph::Lazy {
    std::once_flag directed_once;
    IgraphGraph directed;
};

RelationshipGraph::RelationshipGraph() : lazy_(std::make_unique<Lazy>()) {}
// The destructor and the moves are defaulted here, after Lazy is complete, because std::unique_ptr
// needs the full type to delete it.
RelationshipGraph::~RelationshipGraph() = default;
RelationshipGraph::RelationshipGraph(RelationshipGraph&&) noexcept = default;
RelationshipGraph& RelationshipGraph::operator=(RelationshipGraph&&) noexcept = default;

// Returns the slot that holds `name`, or the free slot where it belongs. A slot is 0 when free,
// else the hash's upper 32 bits followed by the node index + 1; the + 1 keeps node 0 distinct from
// a free slot. Comparing the tag first avoids most string comparisons. The loop ends only because
// the table is never full, and the table must not be empty.
std::size_t RelationshipGraph::name_position(std::string_view name, std::size_t hash) const {
    const std::uint64_t tag = hash >> 32 << 32;
    const std::size_t mask = name_slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = name_slots_[i];
        if (slot == 0 || ((slot & ~0xffffffffull) == tag && nodes_[(slot & 0xffffffffu) - 1] == name))
            return i;
    }
}

std::optional<std::int64_t> RelationshipGraph::node_index(std::string_view name) const {
    // Without a table the mask would wrap around to all ones and the probe would read out of
    // bounds.
    if (name_slots_.empty()) return std::nullopt;
    const std::uint64_t slot = name_slots_[name_position(name, name_hash(name))];
    if (slot == 0) return std::nullopt;
    return static_cast<std::int64_t>((slot & 0xffffffffu) - 1);
}

// Finds the slot shared by both directions of a pair, whatever the order of the arguments. A free
// slot ends the search, which is sound because entries are never removed.
const RelationshipGraph::PairSlot* RelationshipGraph::find_pair(std::int64_t a, std::int64_t b) const {
    if (pair_slots_.empty()) return nullptr;
    const std::uint64_t key = pair_key(std::min(a, b), std::max(a, b));
    const std::size_t mask = pair_slots_.size() - 1;
    for (std::size_t i = pair_home(key, mask);; i = (i + 1) & mask) {
        if (pair_slots_[i].key == key) return &pair_slots_[i];
        if (pair_slots_[i].key == kFreePair) return nullptr;
    }
}

// Gives the index of `name`, adding it as a new node when unknown, so indexes follow the order of
// first appearance. `hash` must be name_hash(name), and the table must already have been
// allocated.
std::uint32_t RelationshipGraph::intern(std::string_view name, std::size_t hash) {
    const std::size_t i = name_position(name, hash);
    if (name_slots_[i] != 0) return static_cast<std::uint32_t>((name_slots_[i] & 0xffffffffu) - 1);
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back(name);
    name_slots_[i] = (hash >> 32 << 32) | (std::uint64_t{index} + 1);
    // Keeps the table at most half full, which guarantees the free slot that probing needs. With
    // 16 slots the ninth name triggers growth, as 18 > 16, and the table goes to 32.
    if (nodes_.size() * 2 > name_slots_.size()) grow_names();
    return index;
}

// Doubles the table and places every entry anew. Node indexes do not change, so those already
// handed out stay valid.
void RelationshipGraph::grow_names() {
    std::vector<std::uint64_t> old(name_slots_.size() * 2, 0);
    old.swap(name_slots_);
    const std::size_t mask = name_slots_.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0) continue;
        // The slot keeps only the upper half of the hash, but the position needs the low half, so
        // the hash is computed again from the name. The names are distinct, so the first free slot
        // will do without a comparison.
        std::size_t i = name_hash(nodes_[(slot & 0xffffffffu) - 1]) & mask;
        while (name_slots_[i] != 0) i = (i + 1) & mask;
        // The tag and index do not depend on the table size and are carried over as they are.
        name_slots_[i] = slot;
    }
}

// Stores one directed edge and returns whether its pair of nodes is new in either direction, which
// tells the caller to add a single undirected edge. A repeated source and target overwrites the
// earlier edge in place, so the edge keeps its index and the last relationship wins.
bool RelationshipGraph::add_edge(std::uint32_t source, std::uint32_t target, const Relationship& r) {
    const StoredEdge edge{source,
                          target,
                          r.relationship_type,
                          static_cast<std::uint32_t>(r.confidence.size()),
                          static_cast<std::uint32_t>(r.provenance_source.size()),
                          static_cast<std::uint32_t>(r.id.size()),
                          text_.size()};
    // Must follow the construction of `edge`, which takes the old end of text_ as its offset. The
    // three texts lie back to back in the order that edge_at cuts them.
    text_.append(r.confidence).append(r.provenance_source).append(r.id);

    const std::uint64_t key = pair_key(std::min(source, target), std::max(source, target));
    // The pair table never grows: the build gives it at least two slots for each relationship, so
    // it stays at most half full and the probe finds a free slot.
    const std::size_t mask = pair_slots_.size() - 1;
    std::size_t i = pair_home(key, mask);
    while (pair_slots_[i].key != key && pair_slots_[i].key != kFreePair) i = (i + 1) & mask;
    PairSlot& slot = pair_slots_[i];
    const bool new_pair = slot.key == kFreePair;
    if (new_pair) slot = {key, 0, 0};
    // References are edge index + 1, with 0 for no edge in that direction. `forward` runs from the
    // lower to the higher index and also serves a self-loop; for 7 -> 3 it is `backward`.
    std::uint32_t& edge_ref = source <= target ? slot.forward : slot.backward;
    if (edge_ref != 0) {
        edges_[edge_ref - 1] = edge;  // the later relationship's attributes
    } else {
        edges_.push_back(edge);
        edge_ref = static_cast<std::uint32_t>(edges_.size());
    }
    return new_pair;
}

// An index out of range throws std::out_of_range; a negative one does too, as the cast makes it
// huge. Texts are cut by running lengths: with "high", "whois" and "r1" they start at 0, 4 and 9
// from the edge's offset.
RelationshipGraph::Edge RelationshipGraph::edge_at(std::int64_t index) const {
    const StoredEdge& e = edges_.at(static_cast<std::size_t>(index));
    const std::string_view texts = std::string_view(text_).substr(e.text_offset);
    return {e.source,
            e.target,
            {to_value(e.type), texts.substr(0, e.confidence_length),
             texts.substr(e.confidence_length, e.provenance_length),
             texts.substr(e.confidence_length + e.provenance_length, e.id_length)}};
}

std::vector<RelationshipGraph::Edge> RelationshipGraph::edges() const {
    std::vector<Edge> out;
    out.reserve(edges_.size());
    for (std::int64_t i = 0; i < edge_count(); ++i) out.push_back(edge_at(i));
    return out;
}

// Direction matters: an edge stored only as target -> source gives nothing. Names are matched
// exactly as given against the trimmed node names.
std::optional<GraphEdgeAttributes> RelationshipGraph::edge(std::string_view source,
                                                           std::string_view target) const {
    const auto s = node_index(source);
    const auto t = node_index(target);
    if (!s || !t) return std::nullopt;
    const PairSlot* slot = find_pair(*s, *t);
    // Must choose the direction by the same rule as add_edge, including `<=` for self-loops.
    const std::uint32_t ref = !slot ? 0 : *s <= *t ? slot->forward : slot->backward;
    if (ref == 0) return std::nullopt;
    return edge_at(ref - 1).attributes;
}

// Builds the directed view on the first call. std::call_once makes concurrent first callers wait
// for one build, and if the build throws, a later call tries again.
const IgraphGraph& RelationshipGraph::directed_graph() const {
    static const IgraphGraph none;
    if (!lazy_) return none;  // moved from
    std::call_once(lazy_->directed_once, [this] {
        std::vector<IgraphGraph::Vertex> ends;
        ends.reserve(edges_.size() * 2);
        for (const auto& e : edges_) {
            ends.push_back(e.source);
            ends.push_back(e.target);
        }
        lazy_->directed = IgraphGraph::directed(node_count(), ends);
    });
    return lazy_->directed;
}

// An empty confidence counts as high (3) and an unrecognised word as medium (2). With a minimum of
// "high", a relationship without a confidence therefore stays while one marked "probable" is
// dropped.
int GraphService::confidence_grade(std::string_view confidence) {
    if (confidence.empty()) return 3;
    const int grade = word_grade(confidence);
    return grade == 0 ? 2 : grade;
}

RelationshipGraph GraphService::build_relationship_graph(
    const std::vector<Relationship>& relationships,
    const std::optional<std::set<std::string>>& filter_edge_types,
    const std::optional<std::string>& min_confidence) const {
    // Uses word_grade rather than confidence_grade, so an empty or unrecognised minimum gives 0
    // and switches the filter off instead of acting as high or medium.
    const int minimum = min_confidence ? word_grade(*min_confidence) : 0;
    // An empty set of types means no filter, not that nothing matches.
    const bool filter_types = filter_edge_types && !filter_edge_types->empty();

    RelationshipGraph g;
    // The size is only a starting point, as n relationships can name up to 2n nodes; intern grows
    // the table when needed. bit_ceil supplies the power of two that the masks rely on.
    g.name_slots_.assign(std::bit_ceil(std::max<std::size_t>(16, relationships.size())), 0);
    g.pair_slots_.assign(std::bit_ceil(std::max<std::size_t>(16, relationships.size() * 2)),
                         RelationshipGraph::PairSlot{kFreePair, 0, 0});
    g.edges_.reserve(relationships.size());
    g.text_.reserve(relationships.size() * 64);
    // The undirected view: one edge for each pair of nodes joined either way.
    std::vector<IgraphGraph::Vertex> undirected_ends;
    undirected_ends.reserve(relationships.size() * 2);

    // Relationships go in batches whose table slots are fetched from memory
    // together before they are read: on a large graph almost every lookup
    // misses the caches, and waiting for the misses one at a time dominates.
    struct Pending {
        const Relationship* r;
        std::string_view source, target;
        std::size_t source_hash, target_hash;
        std::uint32_t s, t;
    };
    constexpr std::size_t kBatch = 16;
    std::array<Pending, kBatch> batch;
    // Two buffers for each pending entry, because its name views may point into them until the
    // batch has been interned.
    std::array<std::string, kBatch * 2> scratch;
    for (std::size_t start = 0; start < relationships.size(); start += kBatch) {
        const std::size_t end = std::min(relationships.size(), start + kBatch);
        for (std::size_t i = start; i < end; ++i) {
            const Relationship& r = relationships[i];
            for (const std::string* text :
                 {&r.source_node, &r.target_node, &r.confidence, &r.provenance_source, &r.id})
                __builtin_prefetch(text->data());
        }
        std::size_t count = 0;
        for (std::size_t i = start; i < end; ++i) {
            const Relationship& r = relationships[i];
            if (filter_types && !filter_edge_types->contains(to_value(r.relationship_type))) continue;
            if (minimum > 0 && confidence_grade(r.confidence) < minimum) continue;
            // `count` advances only once an entry is accepted, so a relationship with a blank end
            // leaves its entry and buffers to the next one. Filtered or blank relationships never
            // reach intern and so create no nodes.
            Pending& p = batch[count];
            p.r = &r;
            p.source = trimmed(r.source_node, scratch[2 * count]);
            p.target = trimmed(r.target_node, scratch[2 * count + 1]);
            if (p.source.empty() || p.target.empty()) continue;
            p.source_hash = name_hash(p.source);
            p.target_hash = name_hash(p.target);
            const std::size_t mask = g.name_slots_.size() - 1;
            __builtin_prefetch(&g.name_slots_[p.source_hash & mask]);
            __builtin_prefetch(&g.name_slots_[p.target_hash & mask]);
            ++count;
        }
        // A slot that holds a name with the same hash tag is almost surely the
        // name's own: fetch that node's text for the comparison.
        const std::size_t name_mask = g.name_slots_.size() - 1;
        for (std::size_t k = 0; k < count; ++k) {
            for (const std::size_t hash : {batch[k].source_hash, batch[k].target_hash}) {
                // Looks only at the home slot. A name that probing moved further on just misses
                // its prefetch; the result does not depend on it.
                const std::uint64_t slot = g.name_slots_[hash & name_mask];
                if (slot != 0) __builtin_prefetch(g.nodes_[(slot & 0xffffffffu) - 1].data());
            }
        }
        const std::size_t pair_mask = g.pair_slots_.size() - 1;
        for (std::size_t k = 0; k < count; ++k) {
            Pending& p = batch[k];
            // Source before target, in input order, fixes the node numbering. Interning may grow
            // the name table and move the node strings, so only indexes are carried on to the next
            // step.
            p.s = g.intern(p.source, p.source_hash);
            p.t = g.intern(p.target, p.target_hash);
            __builtin_prefetch(
                &g.pair_slots_[pair_home(pair_key(std::min(p.s, p.t), std::max(p.s, p.t)), pair_mask)]);
        }
        // Edges are added in input order, since for a repeated source and target the later
        // relationship has to replace the earlier one.
        for (std::size_t k = 0; k < count; ++k) {
            const Pending& p = batch[k];
            if (g.add_edge(p.s, p.t, *p.r)) {
                undirected_ends.push_back(p.s);
                undirected_ends.push_back(p.t);
            }
        }
    }
    g.undirected_ = IgraphGraph::undirected(g.node_count(), undirected_ends);
    return g;
}

// Degree centrality is the undirected degree divided by n - 1: in a graph of 5 nodes, one joined
// to 3 others scores 0.75. Relationships in both directions between two nodes count once. An empty
// graph returns early with both counts at 0.
GraphAnalyticsResult GraphService::calculate_metrics(const RelationshipGraph& graph) const {
    GraphAnalyticsResult result;
    result.node_count = graph.node_count();
    result.edge_count = graph.edge_count();
    const std::int64_t n = graph.node_count();
    if (n == 0) return result;

    std::vector<double> scores(static_cast<std::size_t>(n), 0.0);
    // A single node gets 1.0 by rule, since n - 1 would be a division by zero.
    if (n == 1) {
        scores[0] = 1.0;
    } else {
        const std::vector<IgraphGraph::Vertex> degrees = graph.undirected_graph().degrees();
        // If the degree list does not match the node count, the scores stay 0 rather than being
        // read out of bounds.
        if (static_cast<std::int64_t>(degrees.size()) == n)
            for (std::size_t i = 0; i < scores.size(); ++i)
                scores[i] = static_cast<double>(degrees[i]) / static_cast<double>(n - 1);
    }
    result.degree_centrality.reserve(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i)
        result.degree_centrality.emplace(graph.nodes()[i], scores[i]);

    // Highest score first, equal scores in node order; only 15 are kept.
    std::vector<std::size_t> order(scores.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t top = std::min<std::size_t>(15, order.size());
    // std::partial_sort is not stable, so the comparison of indexes is what makes the order of
    // equal scores repeatable.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                      [&scores](std::size_t a, std::size_t b) {
                          return scores[a] != scores[b] ? scores[a] > scores[b] : a < b;
                      });
    for (std::size_t i = 0; i < top; ++i)
        result.top_nodes_by_centrality.emplace_back(graph.nodes()[order[i]], scores[order[i]]);

    result.connected_components_count = graph.undirected_graph().component_count().value_or(0);
    return result;
}

// Trims both names, as the build did with the node names, so surrounding white space does not
// prevent a match. An unknown name gives an empty path.
std::vector<std::string> GraphService::find_shortest_path(const RelationshipGraph& graph,
                                                          std::string_view source_node,
                                                          std::string_view target_node,
                                                          bool undirected) const {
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

// Works on the undirected view, so nodes are reached along edges of either direction. The name is
// looked up untrimmed, an unknown one gives an empty set, and the result is sorted by name rather
// than by distance.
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
