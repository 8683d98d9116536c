// Names of addresses as the host shows them in operands: a symbol's own
// name where there is one, else one made from the address and what lies
// there (sub_, locret_, loc_, asc_, off_, byte_, word_, dword_, qword_,
// tbyte_, unk_, with the address in uppercase hexadecimal).
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

struct address_names {
  const address_space* space = nullptr;
  const instruction_decoder* decoder = nullptr;  // null for machines not decoded
  // One name per address, in address order: views of the file's names, or
  // of their cleaned copies in `cleaned` where a name needed cleaning.
  std::vector<std::pair<addr_t, std::string_view>> symbols;
  std::shared_ptr<const std::deque<std::string>> cleaned;
  std::shared_ptr<const std::deque<std::string>> made;  // names made for addresses (import thunks)
  std::vector<addr_t> function_starts;  // in address order

  // Picks each address's name from the symbols (lowest preference wins),
  // given in address order (see symbol_order.h).
  void set_symbols(const std::vector<named_address>& all, std::span<const std::uint32_t> order);

  [[nodiscard]] std::optional<std::string_view> symbol_at(addr_t ea) const;
  [[nodiscard]] bool is_function_start(addr_t ea) const;
  // A code location: a branch target, a function, an offset into code.
  [[nodiscard]] std::string code_name(addr_t ea, bool branch_target) const;
  // A data location read with access_size bytes (0: not known, as for an
  // offset).
  [[nodiscard]] std::string data_name(addr_t ea, unsigned access_size) const;
  // The C string at ea in a data section: printable text ended by a NUL.
  [[nodiscard]] std::optional<std::string> c_string_at(addr_t ea) const;

 private:
  [[nodiscard]] bool points_into_image(addr_t ea) const;
};

// "sub_401000": a generated name, the address in uppercase hexadecimal.
std::string generated_name(std::string_view prefix, addr_t ea);

}  // namespace kernel::binary
