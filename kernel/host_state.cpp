/*
 * Holds the one process-wide state, created on first use, and one function record per thread.
 * Installing a database replaces that state whole and refreshes the exported records; beginning an
 * activation swaps the settings and clears what the last one recorded, so it needs a database
 * installed before it. Titles come from the calling thread's own function record.
 */
#include "kernel/host_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/digested_texts.h"

namespace kernel {

host_state& host() {
  static host_state state;
  return state;
}

void install_database(database db, ui_settings ui) {
  host_state& state = host();
  state = host_state{};
  state.db = std::move(db);
  state.ui = std::move(ui);
  // The record's name field holds what fits, always NUL-terminated.
  const std::size_t length = std::min(state.db.processor.size(), sizeof state.info.processor - 1);
  // The terminating NUL is not copied: the state was reset above, so the bytes after the copied
  // ones are already zero.
  std::memcpy(state.info.processor, state.db.processor.data(), length);
  // The host's data exports show the new database at once.
  host_database_info = state.info;
  host_insn_size = insn_record{};
  digested_texts& digested = digested_on_this_thread();
  digested.clear();
  digested.keep = false;
}

void begin_activation(ui_settings ui) {
  host_state& state = host();
  state.ui = std::move(ui);
  state.messages.clear();
  state.shown_graphs.clear();
  state.made_temp_files.clear();
  state.form_error.reset();
  state.write_error.reset();
  state.open_error.reset();
  state.failed_answer.reset();
  state.current_address_queries = 0;
  state.forms_shown = 0;
  // Resets the calling thread's records only; other threads keep theirs.
  function_answer_of_this_thread() = func_record{};
  host_insn_size = insn_record{};
}

func_record& function_answer_of_this_thread() {
  thread_local func_record answer{};
  return answer;
}

std::string shown_function_title() {
  const host_state& state = host();
  const addr_t start = function_answer_of_this_thread().start;
  char address[16];
  (void)std::snprintf(address, sizeof address, "%08x", start);
  const std::int32_t number = state.db.function_number(start);
  const function* found = state.db.function_by_number(number);
  // The name is used only when the function found begins exactly at this address; otherwise the
  // title is the bare address.
  if (found == nullptr || found->start != start || found->name.empty()) return address;
  return found->name + " at " + address;
}

}  // namespace kernel
