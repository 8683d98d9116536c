// Analysis of one function as it grows: the cost must stay linear in the
// number of instructions (lists indexed, walks on a stack of their own).
#include <benchmark/benchmark.h>

#include <vector>

#include "analysis/function_graph.h"
#include "kernel/database.h"
#include "kernel/host_state.h"

namespace {

constexpr addr_t START = 0x401000;

kernel::item_record code_item(addr_t ea, const char* mnemonic, addr_t target = NO_ADDR,
                       bool call = false) {
  kernel::item_record made;
  made.ea = ea;
  made.size = 2;
  made.bytes = std::string(2, '\x90');
  made.mnemonic = mnemonic;
  made.line = mnemonic;
  made.target = target;
  made.call = call;
  return made;
}

// Blocks of eight items: a conditional jump forward, a call, a backward
// jump every fourth block, so that the lists, the branches and the nesting
// all grow with the function.
kernel::database function_of(std::int64_t instructions) {
  std::vector<kernel::item_record> items;
  items.reserve(static_cast<std::size_t>(instructions) + 1);
  const auto at = [](std::int64_t index) { return START + 2 * static_cast<addr_t>(index); };
  for (std::int64_t i = 0; i < instructions; ++i) {
    const addr_t ea = at(i);
    const std::int64_t forward = i + 6 < instructions ? i + 6 : instructions - 1;
    switch (i % 8) {
      case 1: items.push_back(code_item(ea, "jz", at(forward))); break;
      case 3: items.push_back(code_item(ea, "call", START, true)); break;
      case 6: items.push_back(i % 32 == 30 ? code_item(ea, "jnz", at(i / 2))
                                           : code_item(ea, "cmp")); break;
      default: items.push_back(code_item(ea, i + 1 == instructions ? "retn" : "mov")); break;
    }
  }
  const addr_t end = at(instructions);
  return kernel::database::from_items(std::move(items), {kernel::function{START, end, "big"}});
}

void analysis_of_one_function(benchmark::State& state) {
  const std::int64_t instructions = state.range(0);
  kernel::install_database(function_of(instructions));
  for (auto _ : state) {
    function_graph graph(0);
    graph.analyze();
    benchmark::DoNotOptimize(graph.code_crc);
    if (graph.insn_count != instructions || graph.out_of_memory) {
      state.SkipWithError("the analysis did not cover the function");
    }
    graph.release();
  }
  state.SetComplexityN(instructions);
  state.SetItemsProcessed(state.iterations() * instructions);
}

BENCHMARK(analysis_of_one_function)
    ->RangeMultiplier(10)
    ->Range(1'000, 100'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
