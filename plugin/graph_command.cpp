// The graph command: the function under the cursor, the options form, the
// analysis and the graph file, all within one activation.
#include <memory>
#include <new>

#include "analysis/function_graph.h"
#include "host/host.h"
#include "plugin/options_form.h"
#include "plugin/plugin.h"

namespace {

addr_t current_address() noexcept {
  addr_t ea = NO_ADDR;
  host_ui(ui_current_address, &ea);
  return ea;
}

// The record is large and lives for one activation only: it goes on the
// heap, and a failed allocation is an answer rather than an exception.
std::unique_ptr<function_graph> allocate_graph(std::int32_t number) noexcept {
  try {
    return std::make_unique<function_graph>(number);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void show_out_of_memory(addr_t ea) noexcept {
  show_message("[!] Not enough memory to graph the function at %08x.\n", ea);
}

void graph_function(std::int32_t number, const options_answers& answers, addr_t cursor) noexcept {
  const std::unique_ptr<function_graph> graph = allocate_graph(number);
  if (!graph) {
    show_out_of_memory(cursor);
    return;
  }
  if (graph->out_of_memory || !graph->has_function()) {
    // Without its arrays the record may be neither analysed nor written.
    if (graph->out_of_memory) show_out_of_memory(graph->start);
    graph->release();
    return;
  }
  answers.apply_to(*graph);
  graph->analyze();
  if (graph->out_of_memory) {
    show_out_of_memory(graph->start);
  } else {
    graph->write_gdl();
  }
  graph->release();
}

}  // namespace

extern "C" void HOST_CALL plugin_run(std::int32_t /*argument*/) {
  options_answers answers;
  const addr_t cursor = current_address();
  const std::int32_t number = host_func_number(cursor);
  if (number == NO_FUNCTION) {
    show_warning(
        "Current screen effective address:\n\n          0x%08x\n\ndoes not lie within a known "
        "function.",
        current_address());
    return;
  }
  if (!answers.ask()) return;
  graph_function(number, answers, cursor);
}
