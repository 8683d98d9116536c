// Where a function without a size ends when thousands of labels lie inside
// it, each reached by a jump just before it (hand-written code): the sweep
// must stay near linear in the number of labels.
#include <benchmark/benchmark.h>

#include <string>

#include "loader/symbol_stops.h"

namespace {

constexpr addr_t START = 0x401000;

void end_among_many_labels(benchmark::State& state) {
  const auto labels = static_cast<std::size_t>(state.range(0));
  // "jmp $+2" before every label, then a ret.
  std::string code;
  for (std::size_t i = 0; i < labels; ++i) code.append("\xeb\x00", 2);
  code += '\xc3';
  kernel::binary::address_space space;
  space.mode = kernel::binary::machine_mode::x86_32;
  space.sections.push_back({.name = ".text",
                            .start = START,
                            .size = static_cast<std::uint32_t>(code.size()),
                            .contents = code,
                            .executable = true});
  kernel::binary::symbol_stops stops;
  for (std::size_t i = 1; i <= labels; ++i) stops.labels.push_back(START + 2 * static_cast<addr_t>(i));
  const auto decoder = kernel::binary::instruction_decoder::for_mode(space.mode);
  const addr_t limit = START + static_cast<addr_t>(code.size());
  for (auto _ : state) {
    kernel::binary::symbol_stops::walk at;
    benchmark::DoNotOptimize(stops.end_of(START, limit, space, &*decoder, at));
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(end_among_many_labels)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

}  // namespace
