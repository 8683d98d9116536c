// The graph command when the analysis record cannot be allocated. This
// program's operator new can be told to refuse the record's size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "analysis/function_graph.h"
#include "tests/plugin/activation.h"

namespace {

// Set only by the test below, on the one thread the tests run on.
std::size_t refused_size = 0;

void* allocate(std::size_t size) noexcept {
  if (size != 0 && size == refused_size) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

TEST(GraphCommand, RecordThatCannotBeAllocatedEndsWithAMessageAndNoGraph) {
  kernel::ui_settings ui;
  ui.current_address = 0x401004;
  refused_size = sizeof(function_graph);
  const test::activation seen = test::run_activation(ui);
  refused_size = 0;
  EXPECT_EQ(seen.messages, "[!] Not enough memory to graph the function at 00401004.\n");
  EXPECT_TRUE(seen.shown_graphs.empty());
  EXPECT_EQ(seen.forms_shown, 1);
}

}  // namespace
