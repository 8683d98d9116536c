/*
 * Matches import names against a fixed, sorted list and gathers the addresses in a binary that
 * lead to such imports. Stub symbols are judged by their own name, function starts by the import
 * slot that their first instruction jumps through. Both kinds go into one list, which is put in
 * order at the end.
 */
#include "loader/noreturn_calls.h"

#include <algorithm>
#include <array>


namespace kernel::binary {
namespace {

// In byte order, for a binary search.
constexpr std::array<std::string_view, 39> NEVER_RETURN = {
    "ExitProcess", "ExitThread", "FatalAppExitA", "FatalAppExitW", "FatalExit", "_Exit", "_Unwind_Resume",
    "_ZSt9terminatev", "__assert_fail", "__assert_perror_fail", "__chk_fail", "__cxa_bad_cast",
    "__cxa_bad_typeid", "__cxa_call_unexpected", "__cxa_deleted_virtual", "__cxa_pure_virtual", "__cxa_rethrow",
    "__cxa_throw", "__cxa_throw_bad_array_new_length", "__fortify_fail", "__longjmp_chk", "__stack_chk_fail",
    "__stack_chk_fail_local", "__std_terminate", "_amsg_exit", "_exit", "_invalid_parameter_noinfo_noreturn",
    "_longjmp", "abort", "err", "errx", "exit", "longjmp", "pthread_exit", "quick_exit", "siglongjmp",
    "thrd_exit", "verr", "verrx",
};
// An underscore sorts after capitals and before small letters, so "_exit" stands between
// "FatalExit" and "abort". An entry out of place stops the build instead of making the search miss
// names.
static_assert(std::is_sorted(NEVER_RETURN.begin(), NEVER_RETURN.end()));

bool listed(std::string_view name) { return std::binary_search(NEVER_RETURN.begin(), NEVER_RETURN.end(), name); }

}  // namespace

bool never_returns(std::string_view import_name) {
  std::string_view name = import_name.substr(0, import_name.find('@'));
  // The C++ library's own throws: std::__throw_length_error and the like.
  if (name.starts_with("_ZSt") && name.find("__throw_") != std::string_view::npos) return true;
  // The name is tried whole first, since entries such as "_exit" have underscores of their own.
  // Then one underscore is dropped: "_ExitProcess@4" was cut to "_ExitProcess" and is found as
  // "ExitProcess".
  return listed(name) || (name.starts_with('_') && listed(name.substr(1)));
}

std::vector<addr_t> noreturn_callees(std::span<const addr_t> starts, std::span<const named_address> symbols,
                                     const import_slots& slots, const address_space& space,
                                     const instruction_decoder& decoder) {
  std::vector<addr_t> found;
  for (const named_address& symbol : symbols) {
    if (symbol.preference == IMPORT_STUB_PREFERENCE && never_returns(symbol.name)) found.push_back(symbol.address);
  }
  decoded_instruction jump;
  for (const addr_t start : starts) {
    // Without slots no jump can match, so nothing is decoded; the stubs found by symbol still
    // count.
    if (slots.empty()) break;
    const bool decoded = decoder.decode_flow(space, start, NO_ADDR, jump);
    if (decoded && jump.instruction.meta.category == ZYDIS_CATEGORY_UNCOND_BR) {
      const auto name = slots.jumped_through(jump, space);
      if (name != nullptr && never_returns(name->name)) found.push_back(start);
    }
  }
  // One address can be found both as a symbol and as a start. unique drops only neighbouring
  // duplicates, so the sort has to come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace kernel::binary
