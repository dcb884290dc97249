/*
 * Builds igraph graphs and answers queries about them, copying results into plain vectors. A call
 * that needs the library first takes the lock from library(), which also installs the
 * log-and-return handlers, then works through small wrappers that release igraph's memory on any
 * return path. Graphs are built in create() and destroyed in the destructor under the same lock.
 * The mutex is not recursive, so code that holds it must not call a public method that locks
 * again.
 */
#include "app/core/igraph_graph.h"

#include <igraph.h>

#include <mutex>
#include <string>

#include "app/core/logging.h"

namespace tz {

namespace {

const Logger& log() {
    static const Logger logger("app.core.igraph_graph");
    return logger;
}

// Called by igraph for every error before the failing function returns its
// error code, and again with an empty reason by each caller that passes the
// code up. The temporary objects on igraph's cleanup stack must be freed here;
// the reason text may live on that stack, so it is copied first.
void quiet_error_handler(const char* reason, const char* file, int line, igraph_error_t error) {
    const std::string text = reason ? reason : "";
    const std::string where =
        std::string(igraph_strerror(error)) + ", " + (file ? file : "?") + ":" + std::to_string(line);
    IGRAPH_FINALLY_FREE();
    // Callers that merely pass the code up report an empty reason, so one failure leaves one
    // warning, not one for each level of the call chain.
    if (!text.empty()) log().warning("igraph error: " + text + " (" + where + ")");
}

void quiet_warning_handler(const char* reason, const char*, int) {
    log().debug(std::string("igraph warning: ") + (reason ? reason : ""));
}

// The one lock around the library, taken with its handlers installed.
std::unique_lock<std::mutex> library() {
    static std::mutex mutex;
    static std::once_flag handlers;
    // Concurrent first callers wait here until both handlers are set, so no graph call made under
    // this lock can meet igraph's aborting default handler.
    std::call_once(handlers, [] {
        igraph_set_error_handler(quiet_error_handler);
        igraph_set_warning_handler(quiet_warning_handler);
    });
    return std::unique_lock<std::mutex>(mutex);
}

// An igraph integer vector that frees itself; `ok` is false when it could not
// be allocated.
struct IntVector {
    igraph_vector_int_t v;
    bool ok;
    // A failed init leaves nothing to destroy, which is why the destructor looks at `ok` first.
    // Users must test `ok` before touching `v`.
    explicit IntVector(igraph_integer_t size = 0) : ok(igraph_vector_int_init(&v, size) == IGRAPH_SUCCESS) {}
    ~IntVector() {
        if (ok) igraph_vector_int_destroy(&v);
    }
    IntVector(const IntVector&) = delete;
    IntVector& operator=(const IntVector&) = delete;

    // Copies the elements out, because the igraph memory goes away with this object at the end of
    // the calling method.
    std::vector<IgraphGraph::Vertex> values() const {
        const igraph_integer_t n = igraph_vector_int_size(&v);
        std::vector<IgraphGraph::Vertex> out(static_cast<std::size_t>(n));
        for (igraph_integer_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = VECTOR(v)[i];
        return out;
    }
};

struct IntVectorList {
    igraph_vector_int_list_t list;
    bool ok;
    IntVectorList() : ok(igraph_vector_int_list_init(&list, 0) == IGRAPH_SUCCESS) {}
    ~IntVectorList() {
        if (ok) igraph_vector_int_list_destroy(&list);
    }
    IntVectorList(const IntVectorList&) = delete;
    IntVectorList& operator=(const IntVectorList&) = delete;
};

}  // namespace

// Owns one igraph_t. `live` stays false until igraph_create succeeds, so a failed build is dropped
// without destroying an unbuilt graph. The destructor takes no lock itself and relies on the code
// that drops the handle to hold it.
struct IgraphGraph::Handle {
    igraph_t graph;
    bool live = false;  // set once igraph has built `graph`
    ~Handle() {
        if (live) igraph_destroy(&graph);
    }
};

IgraphGraph::IgraphGraph() = default;
IgraphGraph::IgraphGraph(std::unique_ptr<Handle> graph) : graph_(std::move(graph)) {}
IgraphGraph::IgraphGraph(IgraphGraph&&) noexcept = default;

// Moving through `old` leaves `other` empty. Self-assignment keeps the graph: `old` takes it,
// graph_ becomes null, and the swap puts it back.
IgraphGraph& IgraphGraph::operator=(IgraphGraph&& other) noexcept {
    IgraphGraph old(std::move(other));
    std::swap(graph_, old.graph_);
    return *this;  // `old` frees the previous graph under the lock
}

IgraphGraph::~IgraphGraph() {
    if (!graph_) return;
    const auto lock = library();
    // The reset is explicit because members are destroyed after the body, when the local lock has
    // already been released.
    graph_.reset();
}

IgraphGraph IgraphGraph::directed(Vertex vertex_count, const std::vector<Vertex>& ends) {
    return create(vertex_count, ends, true);
}

IgraphGraph IgraphGraph::undirected(Vertex vertex_count, const std::vector<Vertex>& ends) {
    return create(vertex_count, ends, false);
}

IgraphGraph IgraphGraph::create(Vertex vertex_count, const std::vector<Vertex>& ends, bool directed) {
    // igraph would grow the vertex count to fit the ends; the caller's count
    // holds. A negative count and an odd list are refused by igraph itself.
    for (const Vertex end : ends)
        if (end >= vertex_count) return {};
    // Taken before the igraph objects are declared: locals are destroyed in reverse order, so
    // their clean-up still runs under the lock.
    const auto lock = library();
    IntVector edges(static_cast<igraph_integer_t>(ends.size()));
    if (!edges.ok) return {};
    // The flat list is already in igraph's edge format: {0, 1, 1, 2} on 3 vertices gives the edges
    // 0-1 and 1-2.
    for (std::size_t i = 0; i < ends.size(); ++i) VECTOR(edges.v)[i] = ends[i];
    auto handle = std::make_unique<Handle>();
    if (igraph_create(&handle->graph, &edges.v, vertex_count,
                      directed ? IGRAPH_DIRECTED : IGRAPH_UNDIRECTED) != IGRAPH_SUCCESS)
        return {};
    handle->live = true;
    // The result is constructed in the caller's place, so no owner of a live graph is destroyed
    // here, which would lock the mutex a second time.
    return IgraphGraph(std::move(handle));
}

bool IgraphGraph::directed() const {
    if (!graph_) return true;
    const auto lock = library();
    return igraph_is_directed(&graph_->graph);
}

IgraphGraph::Vertex IgraphGraph::vertex_count() const {
    if (!graph_) return 0;
    const auto lock = library();
    return igraph_vcount(&graph_->graph);
}

IgraphGraph::Vertex IgraphGraph::edge_count() const {
    if (!graph_) return 0;
    const auto lock = library();
    return igraph_ecount(&graph_->graph);
}

std::vector<IgraphGraph::Vertex> IgraphGraph::degrees() const {
    if (!graph_) return {};
    const auto lock = library();
    IntVector result;
    if (!result.ok) return {};
    if (igraph_degree(&graph_->graph, &result.v, igraph_vss_all(), IGRAPH_ALL, true) != IGRAPH_SUCCESS)
        return {};
    return result.values();
}

std::optional<IgraphGraph::Vertex> IgraphGraph::component_count() const {
    if (!graph_) return std::nullopt;
    const auto lock = library();
    igraph_integer_t count = 0;
    // The null arguments skip the membership and size outputs. IGRAPH_WEAK ignores direction, so
    // 0->1<-2 counts as one component.
    if (igraph_connected_components(&graph_->graph, nullptr, nullptr, &count, IGRAPH_WEAK) != IGRAPH_SUCCESS)
        return std::nullopt;
    return count;
}

IgraphGraph::Path IgraphGraph::shortest_path(Vertex from, Vertex to) const {
    if (!graph_) return {};
    const auto lock = library();
    IntVector vertices;
    if (!vertices.ok) return {};
    if (igraph_get_shortest_path(&graph_->graph, &vertices.v, nullptr, from, to, IGRAPH_OUT) !=
        IGRAPH_SUCCESS)
        return {};
    return vertices.values();
}

std::vector<IgraphGraph::Path> IgraphGraph::simple_paths(Vertex from, Vertex to, Vertex cutoff) const {
    // A negative cutoff would mean "no limit" to igraph, so it is stopped here instead of being
    // passed on.
    if (!graph_ || cutoff < 1) return {};
    const auto lock = library();
    // Equal ends are answered without the path search, so the vertex range that igraph would
    // otherwise check is tested by hand.
    if (from == to) {
        if (from < 0 || from >= igraph_vcount(&graph_->graph)) return {};
        return {Path{from}};
    }
    IntVector flat;
    if (!flat.ok) return {};
    const igraph_neimode_t mode = igraph_is_directed(&graph_->graph) ? IGRAPH_OUT : IGRAPH_ALL;
    if (igraph_get_all_simple_paths(&graph_->graph, &flat.v, from, igraph_vss_1(to), cutoff, mode) !=
        IGRAPH_SUCCESS)
        return {};
    // The paths come one after another, each closed by -1.
    std::vector<Path> paths;
    Path current;
    const igraph_integer_t size = igraph_vector_int_size(&flat.v);
    // For example {0, 1, 3, -1, 0, 2, 3, -1} becomes the paths {0, 1, 3} and {0, 2, 3}. The
    // clear() after the move puts `current` back into a known empty state for the next path.
    for (igraph_integer_t i = 0; i < size; ++i) {
        const igraph_integer_t vertex = VECTOR(flat.v)[i];
        if (vertex < 0) {
            paths.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(vertex);
        }
    }
    return paths;
}

std::vector<IgraphGraph::Vertex> IgraphGraph::neighbourhood(Vertex vertex, Vertex order) const {
    if (!graph_ || order < 0) return {};
    const auto lock = library();
    IntVectorList result;
    if (!result.ok) return {};
    // IGRAPH_ALL follows edges both ways, and the final 0 is the minimum distance, which keeps
    // `vertex` itself in the answer.
    if (igraph_neighborhood(&graph_->graph, &result.list, igraph_vss_1(vertex), order, IGRAPH_ALL, 0) !=
        IGRAPH_SUCCESS)
        return {};
    if (igraph_vector_int_list_size(&result.list) != 1) return {};
    // The pointer is borrowed from `result`, so the members are copied before that list is
    // destroyed.
    const igraph_vector_int_t* members = igraph_vector_int_list_get_ptr(&result.list, 0);
    const igraph_integer_t n = igraph_vector_int_size(members);
    std::vector<Vertex> out(static_cast<std::size_t>(n));
    for (igraph_integer_t i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = VECTOR(*members)[i];
    return out;
}

}  // namespace tz
