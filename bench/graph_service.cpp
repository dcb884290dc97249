// Graph analytics on random relationship graphs of 1,000, 10,000 and 100,000
// nodes with 5 edges per node on average (seeded; the same edge list is
// written to a file), side by side with networkx on that file
// (bench/graph_service_networkx.py, run with Debian's python3). Timed on both
// sides: building the graph, calculate_metrics, one shortest path and one
// radius-2 neighbourhood. Both must give the same counts, centralities, top
// list, path length and neighbourhood. Goal: at least 30 times faster than
// networkx at 10,000 and 100,000 nodes.
//
// Usage: bench_graph_service [--keep DIR]   (DIR keeps the edge lists and networkx's answers)
#include "app/services/graph_service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/text_utils.h"

namespace {

// Each side reports the fastest of its repeats, so a pass slowed by other load on the machine
// drops out unless every repeat was slowed. run_ours does one of these five passes per call, while
// the networkx count goes to the script as an argument.
constexpr int OUR_RUNS = 5;
constexpr int NETWORKX_RUNS = 3;
constexpr int EDGES_PER_NODE = 5;

// Without a python3 at the absolute path, the bare name leaves the choice to the PATH search.
const char* python() { return QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// 5n relationships between n named nodes, ends drawn uniformly (self-loops and
// repeated pairs included, as in real cases).
std::vector<tz::Relationship> random_relationships(int nodes, std::uint64_t seed) {
    // The seed fixes the engine's output, but the standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may draw a different graph from
    // the same seed.
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> pick(0, nodes - 1);
    const std::vector<tz::RelationshipType> types = {
        tz::RelationshipType::RESOLVES_TO,   tz::RelationshipType::USES_NAMESERVER,
        tz::RelationshipType::ADVERTISES_MX, tz::RelationshipType::SUBDOMAIN_OF,
        tz::RelationshipType::HOSTED_ON_ASN, tz::RelationshipType::CORRELATED_WITH};
    const std::vector<std::string> confidences = {"High", "Medium", "Verified (Analyst Confirmed)", "low"};
    // The index makes every name unique, and the zone repeats after 53 nodes: 54 gives
    // node-54.zone1.test.
    const auto name = [](int i) {
        return "node-" + std::to_string(i) + ".zone" + std::to_string(i % 53) + ".test";
    };
    std::vector<tz::Relationship> out(static_cast<std::size_t>(nodes) * EDGES_PER_NODE);
    for (std::size_t i = 0; i < out.size(); ++i) {
        tz::Relationship& r = out[i];
        r.id = "rel-" + std::to_string(i);
        // The two draws stay in separate statements, source first. Swapping them, or adding
        // another draw between them, changes every generated graph.
        r.source_node = name(pick(rng));
        r.target_node = name(pick(rng));
        // Types cycle with period 6 and confidences with period 4, so the pairs repeat after 12
        // relationships. Relationship 7, for example, takes type 1 (USES_NAMESERVER) and
        // confidence 3 ("low").
        r.relationship_type = types[i % types.size()];
        r.confidence = confidences[i % confidences.size()];
        r.provenance_source = "bench generator";
    }
    return out;
}

// Writes six tab-separated columns with no header and no escaping, which works because no
// generated value holds a tab or a newline. The stream is flushed and closed on return, before the
// script is started on the file.
void write_edges(const std::string& path, const std::vector<tz::Relationship>& relationships) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& r : relationships)
        out << r.source_node << '\t' << r.target_node << '\t' << tz::to_value(r.relationship_type) << '\t'
            << r.confidence << '\t' << r.provenance_source << '\t' << r.id << '\n';
}

// What one pass of the service answered, kept whole so that compare can check it after the timing.
struct Answers {
    tz::GraphAnalyticsResult metrics;
    std::vector<std::string> path;
    std::set<std::string> neighbors;
    std::int64_t directed_nodes = 0;
};

// One timed pass of the service; also hands back the answers and whether
// the path is a real walk of the undirected view.
double run_ours(const std::vector<tz::Relationship>& relationships, const std::string& source,
                const std::string& target, Answers& answers, bool& path_valid) {
    const tz::GraphService service;
    const auto t0 = std::chrono::steady_clock::now();
    const tz::RelationshipGraph graph = service.build_relationship_graph(relationships);
    answers.metrics = service.calculate_metrics(graph);
    answers.path = service.find_shortest_path(graph, source, target);
    answers.neighbors = service.get_neighbors(graph, source, 2);
    // The clock stops before the path is checked, so the check costs the service nothing in the
    // comparison.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    path_valid = !answers.path.empty() && answers.path.front() == source && answers.path.back() == target;
    // Each step may follow an edge in either direction, because the path belongs to the undirected
    // view. A path of one node, where source equals target, has no step to test and is valid.
    for (std::size_t i = 1; path_valid && i < answers.path.size(); ++i)
        path_valid = graph.edge(answers.path[i - 1], answers.path[i]) ||
                     graph.edge(answers.path[i], answers.path[i - 1]);
    return seconds;
}

// The differences between our answers and networkx's, one line each.
std::vector<std::string> compare(const Answers& ours, const tz::json& theirs) {
    std::vector<std::string> diffs;
    const auto& m = ours.metrics;
    if (m.node_count != theirs["node_count"].get<std::int64_t>()) diffs.push_back("node count");
    if (m.edge_count != theirs["edge_count"].get<std::int64_t>()) diffs.push_back("edge count");
    if (m.connected_components_count != theirs["connected_components_count"].get<std::int64_t>())
        diffs.push_back("component count");
    const auto& centrality = theirs["degree_centrality"];
    // The loop below only looks up networkx's nodes in our map. A node that only we have shows up
    // through this size check.
    if (m.degree_centrality.size() != centrality.size()) diffs.push_back("centrality map size");
    // Missing nodes and scores off by more than 1e-12 share one counter, so a broad mismatch gives
    // one line instead of one per node.
    int off = 0;
    for (const auto& [node, score] : centrality.items()) {
        const auto it = m.degree_centrality.find(node);
        if (it == m.degree_centrality.end() || std::fabs(it->second - score.get<double>()) > 1e-12) ++off;
    }
    if (off) diffs.push_back(std::to_string(off) + " centralities differ");
    const auto& top = theirs["top_nodes_by_centrality"];
    // The sizes must match before the loop indexes both lists. Order counts too: the same nodes
    // ranked differently are a difference.
    bool top_equal = top.size() == m.top_nodes_by_centrality.size();
    for (std::size_t i = 0; top_equal && i < top.size(); ++i)
        top_equal = top[i][0] == m.top_nodes_by_centrality[i].first &&
                    std::fabs(top[i][1].get<double>() - m.top_nodes_by_centrality[i].second) <= 1e-12;
    if (!top_equal) diffs.push_back("top list");
    // Only the length is compared, since a graph can have several equally short paths. That ours
    // is a real walk was established in run_ours.
    if (ours.path.size() != theirs["shortest_path"].size()) diffs.push_back("path length");
    // Our set iterates in ascending string order and the vectors are compared position by
    // position, so the script's list has to be in that same order.
    const auto hood = theirs["neighbors"].get<std::vector<std::string>>();
    if (std::vector<std::string>(ours.neighbors.begin(), ours.neighbors.end()) != hood)
        diffs.push_back("neighbourhood");
    return diffs;
}

}  // namespace

int main(int argc, char** argv) {
    // The folder and its files are deleted when main returns, on the early returns as well. With
    // --keep it stays empty, as out_dir then points elsewhere.
    QTemporaryDir tmp;
    if (!tmp.isValid()) return 1;
    QDir out_dir(tmp.path());
    if (argc == 3 && std::string(argv[1]) == "--keep") {
        out_dir.setPath(QString::fromLocal8Bit(argv[2]));
        // Creates the folder with any missing parents; one that exists already is fine.
        out_dir.mkpath(".");
    }
    bool all_ok = true;
    std::printf("Graph analytics: build + calculate_metrics + shortest path + radius-2 neighbourhood\n");
    std::printf("%8s %8s %9s %12s %14s %9s  %s\n", "nodes", "edges", "rels", "ours ms", "networkx ms",
                "ratio", "answers");
    for (const int nodes : {1000, 10000, 100000}) {
        // Adding the node count gives each size its own seed, which stays the same from one run of
        // the benchmark to the next.
        const auto relationships = random_relationships(nodes, 0x5eed0000u + static_cast<unsigned>(nodes));
        const std::string edges_path = out_dir.filePath(QString("edges_%1.tsv").arg(nodes)).toStdString();
        write_edges(edges_path, relationships);
        // Taking the ends from the first and last relationship guarantees that both are nodes of
        // the graph, though not that they are connected. An empty path would be reported as a
        // failed answer.
        const std::string source = relationships.front().source_node;
        const std::string target = relationships.back().target_node;

        // A fresh record each run, so that freeing the previous answers is not timed.
        std::vector<Answers> runs(OUR_RUNS);
        // Every pass overwrites this flag, so after the loop it describes the last pass, the same
        // one whose answers are compared.
        bool path_valid = false;
        double ours_s = 1e9;
        for (auto& answers : runs)
            ours_s = std::min(ours_s, run_ours(relationships, source, target, answers, path_valid));
        const Answers& ours = runs.back();

        const std::string out_path = out_dir.filePath(QString("networkx_%1.json").arg(nodes)).toStdString();
        QProcess py;
        // The source is passed twice because, as in run_ours, it both starts the path and centres
        // the neighbourhood.
        py.start(python(), {QString(TZ_SOURCE_DIR) + "/bench/graph_service_networkx.py",
                            QString::fromStdString(edges_path), QString::fromStdString(source),
                            QString::fromStdString(target), QString::fromStdString(source),
                            QString::number(NETWORKX_RUNS), QString::fromStdString(out_path)});
        // The limit is one hour in place of Qt's default of 30 seconds. The call also returns
        // false when the interpreter could not be started.
        if (!py.waitForFinished(3600000) || py.exitCode() != 0) {
            std::fprintf(stderr, "networkx script failed: %s\n", py.readAllStandardError().constData());
            return 1;
        }
        std::ifstream in(out_path);
        const tz::json theirs = tz::json::parse(in);
        const double theirs_s = theirs["seconds"].get<double>();

        auto diffs = compare(ours, theirs);
        if (!path_valid) diffs.push_back("our path is no walk from source to target");
        // Best time against best time: 0.9 s for networkx and 0.02 s for ours give 45, which meets
        // the goal of 30. At 1,000 nodes the ratio is printed but not judged.
        const double ratio = theirs_s / ours_s;
        const bool goal = nodes < 10000 || ratio >= 30.0;
        // A wrong answer or missed goal does not stop the loop: the remaining sizes still run and
        // print, and the exit code becomes 1. A failed script ends the benchmark at once.
        all_ok = all_ok && diffs.empty() && goal;
        std::printf("%8d %8lld %9zu %12.2f %14.2f %8.1fx  %s%s\n", nodes,
                    static_cast<long long>(ours.metrics.edge_count), relationships.size(), ours_s * 1000.0,
                    theirs_s * 1000.0, ratio, diffs.empty() ? "equal" : tz::join(diffs, ", ").c_str(),
                    goal ? "" : "  (goal: 30x)");
        std::printf("%8s components %lld, path of %zu nodes, neighbourhood of %zu nodes\n", "",
                    static_cast<long long>(ours.metrics.connected_components_count), ours.path.size(),
                    ours.neighbors.size());
    }
    std::printf("ours: best of %d runs; networkx %s: best of %d runs, file read before the clock\n", OUR_RUNS,
                "(python3-networkx)", NETWORKX_RUNS);
    std::printf("%s\n", all_ok ? "all answers equal, goal met" : "FAILED: answers differ or goal missed");
    return all_ok ? 0 : 1;
}
