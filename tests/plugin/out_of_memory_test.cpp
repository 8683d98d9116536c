// The graph command when memory runs out. This program's operator new can
// be told to refuse the analysis record, or everything after it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "analysis/function_graph.h"
#include "host/host.h"
#include "kernel/passed_va_list.h"
#include "tests/plugin/activation.h"

namespace {

enum class refusal { none, the_record, all_after_the_record };

// Set only by the tests below, on the one thread the tests run on.
refusal refusing = refusal::none;
bool record_allocated = false;

void* allocate(std::size_t size) noexcept {
  const bool is_record = size == sizeof(function_graph);
  if (refusing == refusal::the_record && is_record) return nullptr;
  if (refusing == refusal::all_after_the_record) {
    if (record_allocated) return nullptr;
    record_allocated = is_record;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The replacements hand out malloc's memory and give it back to free; GCC,
// seeing free called on what operator new returned, takes them for a
// mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

TEST(OutOfMemory, RecordThatCannotBeAllocatedEndsWithTheCursorAndNoGraph) {
  kernel::ui_settings ui;
  ui.current_address = 0x401004;
  refusing = refusal::the_record;
  const test::activation seen = test::run_activation(ui);
  refusing = refusal::none;
  EXPECT_EQ(seen.messages, "[!] Not enough memory to graph the function at 00401004.\n");
  EXPECT_TRUE(seen.shown_graphs.empty());
  EXPECT_EQ(seen.forms_shown, 1);
}

// While nothing can be allocated the stand-in host's own messages cannot be
// kept either: this user interface keeps them in a fixed buffer, accepts
// the form unchanged and lets allocation work again once a message comes.
char shown_message[256];
ui_dispatcher kernel_ui = nullptr;

std::intptr_t HOST_CALL fixed_buffer_ui(std::int32_t request, ...) {
  va_list args;
  va_start(args, request);
  std::intptr_t answer = 1;
  if (request == ui_current_address) {
    answer = kernel_ui(request, va_arg(args, addr_t*));
  } else if (request == ui_message) {
    refusing = refusal::none;
    const char* format = va_arg(args, const char*);
    std::vsnprintf(shown_message, sizeof shown_message, format, va_arg(args, kernel::passed_va_list));
  } else if (request != ui_form) {
    answer = 0;
  }
  va_end(args);
  return answer;
}

TEST(OutOfMemory, ListThatCannotGrowEndsWithTheFunctionStartAndNoGraph) {
  kernel::ui_settings ui;
  ui.current_address = 0x401004;
  kernel_ui = host_ui;
  host_ui = fixed_buffer_ui;
  shown_message[0] = '\0';
  record_allocated = false;
  refusing = refusal::all_after_the_record;
  const test::activation seen = test::run_activation(ui);
  refusing = refusal::none;
  host_ui = kernel_ui;
  EXPECT_TRUE(record_allocated);
  EXPECT_STREQ(shown_message, "[!] Not enough memory to graph the function at 00401000.\n");
  EXPECT_TRUE(seen.shown_graphs.empty());
}

}  // namespace
