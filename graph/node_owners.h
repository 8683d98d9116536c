// The owning node of an address: the address itself if it is a node, else
// the first node met stepping back from it item by item, or NO_ADDR.
// Stepping back passes every item head below the address in turn, so that
// node is the highest node below it that heads an item. It is found by a
// binary search over the nodes in address order, asking the host only
// whether a candidate heads an item, instead of stepping over every item
// in between: outlying code can lie megabytes away from the nodes before
// it. Short of memory for the ordered nodes it steps back as before.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/function_graph.h"
#include "graph/chain_search.h"
#include "host/host.h"

class node_owners {
 public:
  explicit node_owners(const function_graph& graph) noexcept : graph_(graph) {
    try {
      ordered_.reserve(static_cast<std::size_t>(graph.node_count));
      for (std::int32_t i = 1; i <= graph.node_count; ++i) ordered_.push_back(graph.nodes[i]);
      std::sort(ordered_.begin(), ordered_.end());
      ordered_ready_ = true;
    } catch (...) {
      ordered_ = {};
    }
  }

  addr_t find(addr_t ea) noexcept {
    if (ea == NO_ADDR || graph_.is_node(ea)) return ea;
    if (!ordered_ready_) {
      return stepping_back_.find(
          ea, [](addr_t a) { return host_prev_item(a); }, [this](addr_t a) { return graph_.is_node(a); });
    }
    for (auto below = std::lower_bound(ordered_.begin(), ordered_.end(), ea); below != ordered_.begin();) {
      --below;
      if (heads_item(*below)) return *below;
    }
    return NO_ADDR;
  }

 private:
  // Whether an item starts at ea: the next item after the address before
  // it is ea's own.
  static bool heads_item(addr_t ea) noexcept {
    return ea == 0 ? host_prev_item(1) == 0 : host_next_item(ea - 1) == ea;
  }

  const function_graph& graph_;
  std::vector<addr_t> ordered_;
  bool ordered_ready_ = false;
  chain_search stepping_back_;
};
