#!/usr/bin/env python3
"""The graph service's work done with networkx, for the side-by-side run of
bench_graph_service.

Usage: graph_service_networkx.py EDGES.tsv SOURCE TARGET NODE RUNS OUT.json
EDGES.tsv holds one relationship a line: source, target, type, confidence,
provenance and id, tab-separated. Timed, as in the C++ bench (the file is read
before the clock starts): building the directed graph with the four edge
attributes, the metrics (degree centrality of the undirected view, the top 15,
the connected components), one shortest path from SOURCE to TARGET and the
radius-2 neighbourhood of NODE, both on the undirected view (networkx's
as_view=True view, which searches correctly). The best of RUNS
runs is written to OUT.json with the answers of the last run.
"""
import json
import sys
import time

import networkx as nx


def build(rows):
    g = nx.DiGraph()
    for source, target, rtype, confidence, provenance, rid in rows:
        source, target = source.strip(), target.strip()
        if not source or not target:
            continue
        g.add_edge(source, target, relationship_type=rtype, confidence=confidence, provenance=provenance, id=rid)
    return g


def undirected(g):
    # A real undirected graph: the as_view=True view of networkx 2.8 counts a
    # neighbour joined in both directions twice in its degree. Built from the
    # edge list, which is much faster than to_undirected() (it deep-copies
    # every edge's attributes).
    u = nx.Graph()
    u.add_nodes_from(g)
    u.add_edges_from(g.edges())
    return u


def metrics(g):
    u = undirected(g)
    centrality = nx.degree_centrality(u)
    top = sorted(centrality.items(), key=lambda kv: kv[1], reverse=True)[:15]
    return {
        "node_count": g.number_of_nodes(),
        "edge_count": g.number_of_edges(),
        "degree_centrality": centrality,
        "top_nodes_by_centrality": top,
        "connected_components_count": nx.number_connected_components(u),
    }


def main():
    edges_path, source, target, node, runs, out_path = sys.argv[1:7]
    with open(edges_path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    best = None
    for _ in range(int(runs)):
        start = time.perf_counter()
        g = build(rows)
        result = metrics(g)
        try:
            path = nx.shortest_path(g.to_undirected(as_view=True), source, target)
        except nx.NetworkXNoPath:
            path = []
        hood = nx.single_source_shortest_path_length(g.to_undirected(as_view=True), node, cutoff=2)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    result["shortest_path"] = path
    result["neighbors"] = sorted(hood)
    result["seconds"] = best
    result["networkx_version"] = nx.__version__
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
