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
  // The six arrays form four lists. Each list's entries stand at positions
  // 1 to its count, in the order they were added, never two equal; slot 0
  // of every array holds no entry, and the room is the smallest multiple
  // of ten slots above the count. A paired list (edges, call sites) keeps
  // both arrays' entries at the same positions under its one count.
  std::uint32_t code_crc = 0;          // CRC-32 of the function's code bytes, by compute_code_crc
  addr_t start = NO_ADDR;              // the function's first address, from the host
  addr_t last = NO_ADDR;               // the item before the function's end: the body is start..last
  std::int32_t func_number = NO_FUNCTION;  // the host's number of the function
  char func_name[512] = {};            // its name, at most 511 characters
  char text_digest[33] = {};           // digest of the normalized text: 32 hex digits and NUL
  std::int32_t node_count = 0;         // entries of nodes
  std::int32_t edge_count = 0;         // entries of edge_from, and of edge_to
  std::int32_t call_site_count = 0;    // entries of call_sites, and of callee_numbers
  std::int32_t insn_count = 0;         // entries of insns
  std::uint32_t func_size = 0;         // the function's end minus start, in bytes
  slot_array<addr_t> call_sites;       // [1..call_site_count] the call instructions
  slot_array<std::int32_t> callee_numbers;  // [1..call_site_count] the function holding each call's
                                            // target, or NO_FUNCTION
  slot_array<addr_t> edge_from;        // [1..edge_count] each branch's instruction
  slot_array<addr_t> edge_to;          // [1..edge_count] each branch's destination
  slot_array<addr_t> nodes;            // [1..node_count] the block starts, the graph's nodes
  slot_array<addr_t> insns;            // [1..insn_count] the instructions, in discovery order
  std::uint32_t crc_table[256];        // the CRC-32's table, filled by build_crc_table before each use
  // The graph settings: the options form's answers, which write_gdl prints.
  char graph_color[64] = {};           // GDL colour of the background
  char outlying_color[64] = {};        // of nodes outside the body
  char node_color[64] = {};            // of nodes inside it
  bool finetuning = true;              // GDL finetuning
  char layoutalgorithm[64] = {};       // the GDL layout algorithm's name
  std::int32_t layout_downfactor = 100;
  bool manhattan_edges = false;
  bool splines = true;                 // spline edges
  bool strip_comments = true;          // comments cut from label lines
  std::int32_t xlspace = 20;           // GDL space between x lines
  std::int32_t xspace = 30;            // GDL space between nodes in x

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
