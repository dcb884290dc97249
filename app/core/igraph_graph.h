#pragma once
// One small owning layer over igraph. The library's objects never leave
// igraph_graph.cpp: callers hold an IgraphGraph and get plain vectors back, so
// no code outside pairs an init with a destroy.
//
// Vertices are the integers 0 .. vertex_count() - 1; names and attributes are
// the caller's business. Every igraph error (a bad vertex, an allocation that
// fails, an overflow) is turned into the empty answer of the call and logged as
// a warning: igraph's own error handler would abort the process, so one that
// returns is installed before the first call. igraph is built without thread
// safety (its error stack is global), so all calls are serialised on one
// process-wide lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tz {

class IgraphGraph {
public:
    using Vertex = std::int64_t;
    using Path = std::vector<Vertex>;

    // No graph: it has no vertices and answers every query with nothing.
    IgraphGraph();
    ~IgraphGraph();
    IgraphGraph(IgraphGraph&&) noexcept;
    IgraphGraph& operator=(IgraphGraph&&) noexcept;
    IgraphGraph(const IgraphGraph&) = delete;
    IgraphGraph& operator=(const IgraphGraph&) = delete;

    // A directed or undirected graph on `vertex_count` vertices with one edge
    // for each pair (ends[2i], ends[2i+1]), in that order. Ends outside the
    // vertex range, or a failure of the library, give a graph that is not
    // valid().
    static IgraphGraph directed(Vertex vertex_count, const std::vector<Vertex>& ends);
    static IgraphGraph undirected(Vertex vertex_count, const std::vector<Vertex>& ends);

    // False for a default-built graph and when building failed.
    bool valid() const { return graph_ != nullptr; }
    bool directed() const;
    Vertex vertex_count() const;
    Vertex edge_count() const;

    // Every vertex's degree, in vertex order, counting in- and out-edges, a
    // self-loop twice. Empty on failure.
    std::vector<Vertex> degrees() const;
    // Connected components (weakly connected ones of a directed graph).
    std::optional<Vertex> component_count() const;
    // One path with the fewest edges from `from` to `to`, both ends included,
    // following the edge direction of a directed graph; {from} when the ends
    // are equal. Empty when no path exists or on failure.
    Path shortest_path(Vertex from, Vertex to) const;
    // Every path from `from` to `to` with at most `cutoff` edges that visits no
    // vertex twice, following the edge direction of a directed graph. A cutoff
    // below 1 gives nothing. Empty on failure.
    std::vector<Path> simple_paths(Vertex from, Vertex to, Vertex cutoff) const;
    // Every vertex at most `order` edges from `vertex` in either direction,
    // `vertex` itself first. Empty for a negative order or on failure.
    std::vector<Vertex> neighbourhood(Vertex vertex, Vertex order) const;

private:
    struct Handle;
    explicit IgraphGraph(std::unique_ptr<Handle> graph);
    static IgraphGraph create(Vertex vertex_count, const std::vector<Vertex>& ends, bool directed);
    std::unique_ptr<Handle> graph_;
};

}  // namespace tz
