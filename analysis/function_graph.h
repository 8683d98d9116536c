// The analysis record of one function for one activation of the graph
// command: its extent, its four lists, its fingerprints and the graph
// settings.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/position_index.h"
#include "analysis/slot_array.h"
#include "analysis/walk_frame.h"
#include "host/host.h"

struct function_graph {
  // ---- fields, in declaration order ----
  std::uint32_t code_crc = 0;
  addr_t start = NO_ADDR;
  addr_t last = NO_ADDR;
  std::int32_t func_number = NO_FUNCTION;
  char func_name[512] = {};
  char text_digest[33] = {};
  std::int32_t node_count = 0;
  std::int32_t edge_count = 0;
  std::int32_t call_site_count = 0;
  std::int32_t insn_count = 0;
  std::uint32_t func_size = 0;
  slot_array<addr_t> call_sites;
  slot_array<std::int32_t> callee_numbers;
  slot_array<addr_t> edge_from;
  slot_array<addr_t> edge_to;
  slot_array<addr_t> nodes;
  slot_array<addr_t> insns;
  std::uint32_t crc_table[256];
  char graph_color[64] = {};
  char outlying_color[64] = {};
  char node_color[64] = {};
  bool finetuning = true;
  char layoutalgorithm[64] = {};
  std::int32_t layout_downfactor = 100;
  bool manhattan_edges = false;
  bool splines = true;
  bool strip_comments = true;
  std::int32_t xlspace = 20;
  std::int32_t xspace = 30;

  // ---- kept beside the lists: value to position, for constant-time lookups ----
  position_index<addr_t> node_positions;
  position_index<addr_t> insn_positions;
  position_index<std::uint64_t> edge_positions;
  position_index<addr_t> call_site_positions;

  // Set when a list could not grow; the record then holds what fitted.
  bool out_of_memory = false;

  // ---- lifecycle ----
  explicit function_graph(std::int32_t number) noexcept;
  function_graph(const function_graph&) = delete;
  function_graph& operator=(const function_graph&) = delete;

  // True when the host knew the function: only then may the record be
  // analysed and written. (A known function whose arrays could not be
  // created has one, with out_of_memory set.)
  [[nodiscard]] bool has_function() const noexcept { return func_number != NO_FUNCTION; }
  // Frees the six arrays and the indexes; the counts drop to 0 with them.
  void release() noexcept;

  // ---- lists ----
  bool add_node(addr_t ea) noexcept;
  bool add_insn(addr_t ea) noexcept;
  bool add_edge(addr_t from, addr_t to) noexcept;
  bool add_call_site(addr_t ea) noexcept;
  [[nodiscard]] bool is_node(addr_t ea) const noexcept;
  [[nodiscard]] addr_t next_insn(addr_t ea) const noexcept;
  [[nodiscard]] bool in_body(addr_t ea) const noexcept { return ea >= start && ea <= last; }

  // ---- block discovery ----
  void walk(addr_t ea) noexcept;
  void analyze() noexcept;

  // ---- instruction text ----
  bool normalize_insn(addr_t ea, char* text) const noexcept;

  // ---- fingerprints ----
  void build_crc_table() noexcept;
  void compute_code_crc() noexcept;
  void compute_text_digest() noexcept;

  // ---- graph file ----
  void write_gdl() const noexcept;

 private:
  void initialize(addr_t function_start, addr_t function_end) noexcept;
  void create_lists() noexcept;

  // The explicit-stack walk: one frame per walk in progress.
  void begin_walk(std::vector<walk_frame>& frames, addr_t ea);
  [[nodiscard]] std::optional<addr_t> advance(walk_frame& frame) noexcept;
  [[nodiscard]] bool follow_run(walk_frame& frame) noexcept;
  [[nodiscard]] std::optional<addr_t> branch_to(walk_frame& frame, bool wanted, addr_t ea,
                                                walk_step then) noexcept;
  [[nodiscard]] std::optional<addr_t> body_goes_on(walk_frame& frame) noexcept;
  [[nodiscard]] bool starts_other_function(addr_t ea) const noexcept;
};
