// The four lists of an analysis record as plain values, so that tests can
// compare them entry by entry and print them when they differ.
#pragma once

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "analysis/function_graph.h"

namespace test {

struct edge {
  addr_t from = NO_ADDR;
  addr_t to = NO_ADDR;
  bool operator==(const edge&) const = default;
};

struct call_site {
  addr_t call = NO_ADDR;
  std::int32_t callee = NO_FUNCTION;
  bool operator==(const call_site&) const = default;
};

// Equality compares each vector in order, so two records with the same entries found in another
// sequence are unequal.
struct graph_lists {
  std::vector<addr_t> nodes;
  std::vector<addr_t> insns;
  std::vector<edge> edges;
  std::vector<call_site> call_sites;
  bool operator==(const graph_lists&) const = default;
};

// Positions 1 to each count, in order.
inline graph_lists lists_of(const function_graph& graph) {
  graph_lists lists;
  for (std::int32_t i = 1; i <= graph.node_count; ++i) lists.nodes.push_back(graph.nodes[i]);
  for (std::int32_t i = 1; i <= graph.insn_count; ++i) lists.insns.push_back(graph.insns[i]);
  for (std::int32_t i = 1; i <= graph.edge_count; ++i) {
    // Edge ends sit in two arrays under one count, so position i of both belongs to the same edge;
    // call sites are paired with callee numbers the same way.
    lists.edges.push_back({graph.edge_from[i], graph.edge_to[i]});
  }
  for (std::int32_t i = 1; i <= graph.call_site_count; ++i) {
    lists.call_sites.push_back({graph.call_sites[i], graph.callee_numbers[i]});
  }
  return lists;
}

inline std::ostream& operator<<(std::ostream& out, const edge& e) {
  // Switches back to decimal so that later numbers on the stream are not printed in hex. The edge
  // from 0x10 to 0x12 prints as (10, 12).
  return out << std::hex << "(" << e.from << ", " << e.to << ")" << std::dec;
}

inline std::ostream& operator<<(std::ostream& out, const call_site& c) {
  // Address in hex, callee number in decimal: a call at 0x103 to function 0 prints as 103->#0.
  return out << std::hex << c.call << std::dec << "->#" << c.callee;
}

template <typename T>
void print_list(std::ostream& out, const char* name, const std::vector<T>& entries) {
  // Sets hex for plain addresses; edges and call sites set it themselves for each entry.
  out << name << " {" << std::hex;
  for (const T& entry : entries) out << " " << entry;
  out << " }" << std::dec;
}

inline std::ostream& operator<<(std::ostream& out, const graph_lists& lists) {
  print_list(out, "nodes", lists.nodes);
  print_list(out, " insns", lists.insns);
  print_list(out, " edges", lists.edges);
  print_list(out, " calls", lists.call_sites);
  return out;
}

}  // namespace test
