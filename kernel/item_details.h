// The side store of one region's items: the details (texts, own bytes) of
// items that carry their own, and the texts made for the others when first
// asked for.
//
// Threads that analyse functions together read decoded regions at once and
// may ask for the texts of one region's items at the same time. A detail is
// published to its item with one compare-and-swap: the first thread to make
// it publishes it; a thread that lost the race drops its own copy (the same
// texts, as making them reads only what loading fixed) and takes the
// published one. A published detail never changes or moves until its region
// lets its items go, so a reader needs no lock: it loads the item's pointer
// with acquire order, which makes the detail's contents visible with it.
//
// A published detail's block is copied into the store's own blocks of
// words, many details to a block, so that a large function's texts take no
// allocation each, and go at once with their region.
// Nothing here needs more than <atomic>, which the Windows build has too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/claimed_chunks.h"
#include "kernel/database.h"

namespace kernel {

class item_details {
 public:
  item_details() = default;
  ~item_details() = default;
  item_details(const item_details&) = delete;
  item_details& operator=(const item_details&) = delete;

  // x's published detail, or null.
  [[nodiscard]] static const item_detail* published(const item& x) noexcept;
  // Makes room at once for the texts of about `items` items, before any is
  // published, while only this thread sees the store: a region decoded
  // with its texts publishes one for every item.
  void expect(std::size_t items) noexcept;
  // Publishes made as x's detail unless x has one already; x's detail
  // either way. x must be an item of this store's region.
  const item_detail& publish(const item& x, item_detail made);
  // The same for texts given as views, packed straight into the store.
  const item_detail& publish(const item& x, const item_text_views& made);

 private:
  // Details are made in place, many to a chunk (see claimed_chunks), and
  // their blocks' words are copied into chunks of words; an instruction's
  // detail takes ten or eleven words on average, a few more are expected
  // of it (words reserved and never reached are never touched). The slots
  // are declared after the words, so that they go first.
  static constexpr std::size_t WORDS_PER_DETAIL = 12;
  static constexpr std::size_t FIRST_WORDS = 64;
  static constexpr std::size_t LARGEST_WORDS = 16384;
  static constexpr std::size_t FIRST_SLOTS = 4;
  static constexpr std::size_t LARGEST_SLOTS = 256;
  claimed_chunks<std::uint32_t> words_{FIRST_WORDS, LARGEST_WORDS};
  claimed_chunks<item_detail> slots_{FIRST_SLOTS, LARGEST_SLOTS};

  // A detail that shows a copy of made's block kept here.
  [[nodiscard]] item_detail kept(const item_detail& made);
};

}  // namespace kernel
