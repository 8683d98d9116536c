#include "kernel/host_state.h"

#include <algorithm>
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
  std::memcpy(state.info.processor, state.db.processor.data(), length);
  // The host's data exports show the new database at once.
  host_database_info = state.info;
  host_insn_size = insn_record{};
  digested_texts& digested = digested_on_this_thread();
  digested.clear();
  digested.keep = false;
}

}  // namespace kernel
