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
#include <memory>
#include <cstdint>

#include "kernel/database.h"

namespace kernel {

class item_details {
 public:
  item_details() = default;
  ~item_details();
  item_details(const item_details&) = delete;
  item_details& operator=(const item_details&) = delete;

  // x's published detail, or null.
  [[nodiscard]] static const item_detail* published(const item& x) noexcept;
  // Publishes made as x's detail unless x has one already; x's detail
  // either way. x must be an item of this store's region.
  const item_detail& publish(const item& x, item_detail made);

 private:
  // Details are made in place in chunks, each a few times larger than the
  // one before, up to a limit: one allocation for many details, and a
  // region of a few items takes little room. A thread claims the next slot
  // of the latest chunk with an atomic count, and one that finds it full
  // adds the next chunk with a compare-and-swap.
  struct chunk {
    explicit chunk(std::size_t capacity_, chunk* previous_);
    std::unique_ptr<item_detail[]> slots;
    std::size_t capacity;
    std::atomic<std::size_t> claimed{0};
    chunk* previous;  // owned by this chunk
    ~chunk();
    chunk(const chunk&) = delete;
    chunk& operator=(const chunk&) = delete;
  };
  [[nodiscard]] item_detail& claim();
  std::atomic<chunk*> latest_{nullptr};  // owns the chunks

  // The words of published blocks, claimed as the slots are.
  struct word_chunk {
    explicit word_chunk(std::size_t capacity_, word_chunk* previous_);
    std::unique_ptr<std::uint32_t[]> words;
    std::size_t capacity;
    std::atomic<std::size_t> claimed{0};
    word_chunk* previous;  // owned by this chunk
    ~word_chunk();
    word_chunk(const word_chunk&) = delete;
    word_chunk& operator=(const word_chunk&) = delete;
  };
  // Room for `count` words that stays until the store goes.
  [[nodiscard]] std::uint32_t* claim_words(std::size_t count);
  // A detail that shows a copy of made's block kept here.
  [[nodiscard]] item_detail kept(const item_detail& made);
  std::atomic<word_chunk*> latest_words_{nullptr};  // owns the word chunks
};

}  // namespace kernel
