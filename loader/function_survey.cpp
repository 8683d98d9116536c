#include "loader/function_survey.h"

#include <deque>
#include <memory>
#include <string>

#include "loader/hidden_starts.h"
#include "loader/import_stubs.h"
#include "loader/symbol_order.h"

namespace kernel::binary {
namespace {

// The function starts other than the PLT's stubs (given in address order):
// a stub is named by its section, not as a thunk.
std::vector<addr_t> starts_but_stubs(const std::vector<function_start>& starts, const std::vector<named_address>& stubs) {
  std::vector<addr_t> others;
  others.reserve(starts.size());
  auto stub = stubs.begin();
  for (const function_start& start : starts) {
    while (stub != stubs.end() && stub->address < start.address) ++stub;
    if (stub == stubs.end() || stub->address != start.address) others.push_back(start.address);
  }
  return others;
}

// Where the symbols that stripping keeps are, in address order.
std::vector<addr_t> exported_addresses(const std::vector<named_address>& symbols, std::span<const std::uint32_t> order) {
  std::vector<addr_t> addresses;
  for (const std::uint32_t index : order) {
    if (symbols[index].exported && (addresses.empty() || addresses.back() != symbols[index].address)) {
      addresses.push_back(symbols[index].address);
    }
  }
  return addresses;
}

// The starts with each thunk's (both in address order): a thunk is its
// jump alone.
std::vector<function_start> with_thunks(const std::vector<function_start>& starts, const std::vector<named_address>& thunks) {
  std::vector<function_start> merged;
  merged.reserve(starts.size() + thunks.size());
  auto thunk = thunks.begin();
  for (const function_start& start : starts) {
    for (; thunk != thunks.end() && thunk->address < start.address; ++thunk) {
      merged.push_back({.address = thunk->address, .size = thunk->size});
    }
    merged.push_back(start);
    if (thunk != thunks.end() && thunk->address == start.address) merged.back().size = (thunk++)->size;
  }
  for (; thunk != thunks.end(); ++thunk) merged.push_back({.address = thunk->address, .size = thunk->size});
  return merged;
}

}  // namespace

function_survey survey_functions(mapped_image& mapped, address_names& names, const instruction_decoder* decoder) {
  const import_slots slots(mapped.symbols);
  auto made = std::make_shared<std::deque<std::string>>();
  std::vector<named_address> stubs;
  if (decoder != nullptr) stubs = plt_stubs(mapped.space, slots, *decoder, *made);
  mapped.symbols.insert(mapped.symbols.end(), stubs.begin(), stubs.end());
  // The names, the function starts and where functions stop all walk the
  // symbols in address order, sorted once, and again for import thunks.
  function_survey survey{.order = address_order(mapped.symbols), .starts = {}};
  names.set_symbols(mapped.symbols, survey.order);
  survey.starts = find_function_starts(mapped, survey.order, decoder);
  if (decoder == nullptr) return survey;
  // An object file's calls and addresses wait for its relocations, so
  // they say nothing of where its functions start.
  if (!mapped.has_function_symbols && !mapped.object_file) {
    survey.starts = with_hidden_starts(survey.starts, mapped, slots, *decoder);
  }
  const std::vector<named_address> thunks =
      import_thunks(mapped.space, slots, starts_but_stubs(survey.starts, stubs),
                    exported_addresses(mapped.symbols, survey.order), *decoder, *made);
  if (!thunks.empty()) {
    mapped.symbols.insert(mapped.symbols.end(), thunks.begin(), thunks.end());
    survey.order = address_order(mapped.symbols);
    names.set_symbols(mapped.symbols, survey.order);
    survey.starts = with_thunks(survey.starts, thunks);
  }
  names.made = std::move(made);
  return survey;
}

}  // namespace kernel::binary
