// Writes the analysed function as one GDL file and hands it to the host's
// graph viewer.
#include <cstddef>

#include "host/ascii_case.h"
#include "analysis/function_graph.h"
#include "graph/chain_search.h"
#include "graph/label_conversion.h"
#include "graph/node_owners.h"
#include "graph/palette.h"
#include "host/host.h"

namespace {

constexpr std::size_t TEXT_SIZE = 1024;

const char* yes_no(bool value) noexcept { return value ? "yes" : "no"; }

class gdl_writer {
 public:
  gdl_writer(const function_graph& graph, void* file) noexcept : graph_(graph), file_(file), owners_(graph) {}

  void write() noexcept {
    write_header();
    write_palette();
    write_nodes();
    write_branch_edges();
    write_fall_through_edges();
    gdl_printf(file_, "}\n");
  }

 private:
  void write_header() noexcept {
    const function_graph& g = graph_;
    const addr_t title = g.node_count > 0 ? g.nodes[1] : g.start;
    gdl_printf(file_,
               "graph:\n"
               "{\n"
               "\ttitle:                \"graph of %08x\"\n"
               "\tmanhattan_edges:      %s\n"
               "\tsplines:              %s\n"
               "\tfinetuning:           %s\n"
               "\tlayoutalgorithm:      %s\n"
               "\tlayout_downfactor:    %d\n"
               "\txlspace:              %d\n"
               "\txspace:               %d\n"
               "\tcolor:                %s\n"
               "\n"
               "\t// Color Palette\n",
               title, yes_no(g.manhattan_edges), yes_no(g.splines), yes_no(g.finetuning),
               g.layoutalgorithm, g.layout_downfactor, g.xlspace, g.xspace, g.graph_color);
  }

  void write_palette() noexcept {
    for (int number = FIRST_PALETTE_ENTRY; number <= LAST_PALETTE_ENTRY; ++number) {
      const palette_color color = palette_entry(number);
      gdl_printf(file_, "\tcolorentry %d: %03d %03d %03d", number, color.red, color.green,
                 color.blue);
    }
    gdl_printf(file_, "\n");
  }

  void write_nodes() noexcept {
    for (std::int32_t i = 1; i <= graph_.node_count; ++i) write_node(graph_.nodes[i]);
  }

  void write_node(addr_t node) noexcept {
    gdl_printf(file_, "\tnode: { title: \"%08x\" label: \"\f72%08x:", node, node);
    if (node != NO_ADDR) write_label_lines(node);
    if (node == graph_.start) {
      gdl_printf(file_, "\" borderwidth: 5 color: %s }\n", graph_.node_color);
    } else if (node != NO_ADDR && graph_.in_body(node)) {
      gdl_printf(file_, "\" color: %s }\n", graph_.node_color);
    } else {
      gdl_printf(file_, "\" color: %s }\n", graph_.outlying_color);
    }
  }

  // The node's instructions in discovery order, up to the next node, and for
  // outlying code also up to a return or a jump back into the body.
  void write_label_lines(addr_t node) noexcept {
    for (addr_t p = node; p != NO_ADDR;) {
      write_instruction_line(p);
      const addr_t next = graph_.next_insn(p);
      if (graph_.is_node(next)) return;
      if (!graph_.in_body(p) && ends_outlying_label(p)) return;
      p = next;
    }
  }

  void write_instruction_line(addr_t ea) noexcept {
    line_[0] = '\0';
    text_[0] = '\0';
    host_disasm_line(ea, line_, TEXT_SIZE, 0);
    convert_label(line_, graph_.strip_comments, text_);
    gdl_printf(file_, "\n\f73%08x %s", ea, text_);
  }

  bool ends_outlying_label(addr_t ea) noexcept {
    normalize(ea);
    const addr_t target = host_first_code_ref(ea);
    return (starts_with_ignoring_case(text_, "jmp") && graph_.in_body(target)) ||
           starts_with_ignoring_case(text_, "ret");
  }

  void write_branch_edges() noexcept {
    for (std::int32_t j = 1; j <= graph_.edge_count; ++j) {
      const addr_t from = graph_.edge_from[j];
      const addr_t to = graph_.edge_to[j];
      gdl_printf(file_, "\tedge: { sourcename: \"%08x\" targetname: \"%08x\"", owning_node(from), to);
      gdl_printf(file_, " color: %s }\n", branch_color(from, to));
    }
  }

  // Black for an unconditional jump, green towards a jump's target, red for
  // its other way. The branch is the first jump from `from` on in discovery
  // order; when the order ends without one, `from` itself decides.
  const char* branch_color(addr_t from, addr_t to) noexcept {
    addr_t branch = find_branch(from);
    if (branch == NO_ADDR) branch = from;
    const addr_t target = host_first_code_ref(branch);
    normalize(branch);
    if (starts_with_ignoring_case(text_, "jmp")) return "black";
    return target == to ? "green" : "red";
  }

  addr_t find_branch(addr_t from) noexcept {
    return branches_.find(
        from, [this](addr_t q) { return graph_.next_insn(q); },
        [this](addr_t q) { return is_jump(q); });
  }

  bool is_jump(addr_t ea) noexcept {
    if (host_first_code_ref(ea) == NO_ADDR) return false;
    normalize(ea);
    return text_[0] == 'j';
  }

  // In discovery order of their tails. A blue edge joins only neighbours in
  // the address space: the walk's order may jump elsewhere after an
  // instruction, but the processor runs on into the next item.
  void write_fall_through_edges() noexcept {
    for (addr_t p = graph_.start; p != NO_ADDR; p = graph_.next_insn(p)) {
      if (!falls_through(p)) continue;
      const addr_t next = host_next_item(p);
      // NO_ADDR is a node after a conditional jump with no next item, but
      // no item: nothing runs into it.
      if (next == NO_ADDR || !graph_.is_node(next)) continue;
      gdl_printf(file_, "\tedge: { sourcename: \"%08x\" targetname: \"%08x\" color: blue }\n",
                 owning_node(p), next);
    }
  }

  // A return never runs on, nor does a jump that always leaves: an
  // unconditional jump, even one whose target only the running program
  // knows ("jmp eax", a jump through a table).
  bool falls_through(addr_t ea) noexcept {
    normalize(ea);
    if (starts_with_ignoring_case(text_, "ret") || starts_with_ignoring_case(text_, "jmp")) {
      return false;
    }
    return !(host_first_code_ref(ea) != NO_ADDR && text_[0] == 'j');
  }

  // The node itself, or the first node met stepping back item by item.
  addr_t owning_node(addr_t ea) noexcept { return owners_.find(ea); }

  void normalize(addr_t ea) noexcept {
    text_[0] = '\0';
    graph_.normalize_insn(ea, text_);
  }

  const function_graph& graph_;
  void* file_;
  char line_[TEXT_SIZE] = {};
  char text_[TEXT_SIZE] = {};
  node_owners owners_;
  chain_search branches_;
};

}  // namespace

void function_graph::write_gdl() const noexcept {
  if (!has_function()) return;
  char path[TEXT_SIZE] = {};
  host_temp_name(path);
  void* file = host_open_file(path, "wb");
  if (file == nullptr) {
    show_message("graph> Failed to open %s for writing.\n", path);
    return;
  }
  gdl_writer(*this, file).write();
  host_close_file(file);
  host_show_graph(path);
}
