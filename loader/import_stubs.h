// Imports by name where the code reaches them. Each stub of an ELF file's
// procedure linkage table (.plt, .plt.sec, .plt.got) is a function named
// after the import whose GOT slot it jumps through ("printf"); a PE import
// thunk, a function of one jump through an import address table slot, is
// named "j_" and the import ("j_ExitProcess"). Calls to them show those
// names. Both win over any other name of their address, so that a stub is
// named alike whether or not the file keeps its symbol table. A PLT stub
// of a symbol the file defines itself is a thunk to that definition, and
// named so ("j_" and the definition's name), never as the function it
// leads to.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

inline constexpr int IMPORT_STUB_PREFERENCE = -1;

// The import slots among a binary's symbols, by address.
class import_slots {
 public:
  explicit import_slots(std::span<const named_address> symbols);

  struct slot_name {
    addr_t address = 0;
    std::string_view name;
    bool defined_here = false;  // see image_symbol
  };

  [[nodiscard]] bool empty() const noexcept { return slots_.empty(); }
  // The import slot a jmp goes through: "jmp [slot]", "jmp [rip+x]", or,
  // with the GOT's address that 32-bit position-independent stubs keep in
  // ebx, "jmp [ebx+x]". The instruction's branch operand must be decoded.
  [[nodiscard]] const slot_name* jumped_through(const decoded_instruction& jump, const address_space& space,
                                           std::optional<addr_t> got = std::nullopt) const;

 private:
  std::vector<slot_name> slots_;
};

// A function symbol for each stub of the PLT sections, running to the next
// stub or its section's end. The names made for stubs of the file's own
// symbols are kept in `names`.
std::vector<named_address> plt_stubs(const address_space& space, const import_slots& slots,
                                     const instruction_decoder& decoder, std::deque<std::string>& names);

// A function symbol for each import thunk among the function starts (in
// address order), and for the thunks next to them, which a stripped file's
// calls may not reach: linkers put them in a row, apart at most by
// padding. A thunk at one of the `exported` addresses (in address order)
// keeps its export's name, which stripping leaves as it is. The names are
// made in `names`.
std::vector<named_address> import_thunks(const address_space& space, const import_slots& slots,
                                         std::span<const addr_t> starts, std::span<const addr_t> exported,
                                         const instruction_decoder& decoder, std::deque<std::string>& names);

}  // namespace kernel::binary
