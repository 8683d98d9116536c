// Function starts in address order, with the index of the first start in
// each 4 KB page of the code they cover: a lookup searches the few starts
// of its page rather than all of them. Addresses have 32 bits, so the
// index has at most a million pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "loader/function_discovery.h"

namespace kernel::binary {

class start_pages {
 public:
  // The starts are kept by reference.
  explicit start_pages(std::span<const function_start> starts);

  // The index of the first start after ea.
  [[nodiscard]] std::size_t first_after(addr_t ea) const;
  [[nodiscard]] std::span<const function_start> starts() const noexcept { return starts_; }

 private:
  std::span<const function_start> starts_;
  addr_t page_base_ = 0;
  std::vector<std::uint32_t> page_first_;
};

}  // namespace kernel::binary
