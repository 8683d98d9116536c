#include "loader/start_pages.h"

#include <algorithm>

namespace kernel::binary {
namespace {

constexpr unsigned PAGE_SHIFT = 12;

bool before_start(addr_t ea, const function_start& s) { return ea < s.address; }

}  // namespace

start_pages::start_pages(std::span<const function_start> starts) : starts_(starts) {
  if (starts_.empty()) return;
  page_base_ = starts_.front().address >> PAGE_SHIFT << PAGE_SHIFT;
  const std::size_t pages = ((starts_.back().address - page_base_) >> PAGE_SHIFT) + 1;
  page_first_.reserve(pages + 1);
  std::size_t i = 0;
  for (std::size_t page = 0; page <= pages; ++page) {
    while (i < starts_.size() && ((starts_[i].address - page_base_) >> PAGE_SHIFT) < page) ++i;
    page_first_.push_back(static_cast<std::uint32_t>(i));
  }
}

std::size_t start_pages::first_after(addr_t ea) const {
  if (starts_.empty() || ea < page_base_) return 0;
  const std::size_t page = (ea - page_base_) >> PAGE_SHIFT;
  if (page + 1 >= page_first_.size()) return starts_.size();  // past the last start's page
  // Starts before the page are all at or before ea, those after it all after.
  const auto first = starts_.begin() + page_first_[page];
  const auto last = starts_.begin() + page_first_[page + 1];
  return static_cast<std::size_t>(std::upper_bound(first, last, ea, before_start) - starts_.begin());
}

}  // namespace kernel::binary
