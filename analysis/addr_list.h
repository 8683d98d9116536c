// The rules the record's four lists share. A list is one or two arrays under
// one count, with an index beside them: entries stand at positions 1 to the
// count in the order of addition (slot 0 stays empty), none is held twice,
// and the arrays start with 10 slots and grow by 10 just before the 10th,
// 20th, ... entry, so the room is always the smallest multiple of 10 above
// the count.
#pragma once

#include <cstdint>
#include <limits>

#include "analysis/position_index.h"
#include "analysis/slot_array.h"
#include "host/host.h"

namespace addr_list {

inline constexpr std::int32_t ROOM_STEP = 10;

// An edge equals another only when both its addresses do.
[[nodiscard]] constexpr std::uint64_t edge_key(addr_t from, addr_t to) noexcept {
  return (std::uint64_t{from} << 32) | to;
}

// Grows `array` when the entry about to be added makes `new_count` a
// multiple of 10; false when it cannot.
template <typename T>
[[nodiscard]] bool make_room(std::int32_t new_count, slot_array<T>& array) noexcept {
  if (new_count % ROOM_STEP != 0) return true;
  if (new_count > std::numeric_limits<std::int32_t>::max() - ROOM_STEP) return false;
  return array.grow(new_count + ROOM_STEP);
}

// The position at which an entry with `key` is to be written in a list of
// `count` entries, with room made for it in every array of the list. 0 when
// the entry is already there, when the list has no arrays, or when memory
// ran out; the last sets `out_of_memory`, after which nothing is added.
template <typename Key, typename... T>
[[nodiscard]] std::int32_t claim_position(std::int32_t count, position_index<Key>& index,
                                          Key key, bool& out_of_memory,
                                          slot_array<T>&... arrays) noexcept {
  if (out_of_memory || !(arrays.exists() && ...)) return 0;
  if (index.find(key) != 0) return 0;
  const std::int32_t position = count + 1;
  if (!(make_room(position, arrays) && ...) || !index.insert(key, position)) {
    out_of_memory = true;
    return 0;
  }
  return position;
}

}  // namespace addr_list
