// Everything a binary's regions need to be decoded later, when first
// touched: the image, the decoder, the formatter and the names. Shared by
// the database's decoder callback and never changed after loading.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "loader/address_names.h"
#include "loader/instruction_decoder.h"
#include "loader/instruction_text.h"
#include "kernel/database.h"

namespace kernel::binary {

struct binary_context {
  address_space space;
  instruction_decoder decoder;
  text_formatter formatter;
  address_names names;                // refers to space and decoder above
  std::vector<addr_t> function_ends;  // in address order

  binary_context(address_space space_, instruction_decoder decoder_);
  binary_context(const binary_context&) = delete;
  binary_context& operator=(const binary_context&) = delete;

  // A context with its formatter set up, or null if Zydis refuses it.
  static std::shared_ptr<binary_context> make(address_space space, instruction_decoder decoder);

  // Fills a region's items: from its start to its end, instructions where
  // the bytes decode and one-byte data where they do not, leaving out the
  // padding that follows a return, an unconditional jump or a hlt, or the
  // end of a function, up to the next symbol.
  // With `with_texts`, the items' texts are made and published at once,
  // from the decoding itself: for regions whose every text will be asked
  // for, on the thread that decodes them, before any other can look.
  void decode(region& r, texts_made texts = texts_made::none) const;
  // Where the last of the items decode would fill a region with ends,
  // none kept; none for an empty region.
  [[nodiscard]] std::optional<addr_t> last_item_end(const region& r) const;
  // Heads of items about every 16 KB of a large region, where a region of
  // their own would decode alike; none for a small one. No item is kept.
  [[nodiscard]] std::vector<addr_t> piece_starts(const region& r) const;

  // An instruction's item, its bytes the image's and its texts not made.
  [[nodiscard]] static item code_item(const decoded_instruction& decoded);
  [[nodiscard]] static item data_item(addr_t ea);
  // The texts of one of the items decode made: the instruction decoded
  // again from its bytes and formatted, or the data byte. Safe on several
  // threads at once, as the context is never changed after loading.
  [[nodiscard]] item_detail texts_of(const item& x, texts_made texts = texts_made::with_lines) const;

 private:
  // Calls take with each item of a region in address order, and the
  // instruction decoded for it (null for data), its operands all decoded
  // when `full`, else those of branches only.
  template <class Take>
  void walk(const region& r, bool full, Take take) const;
  // The texts of a decoded instruction, with its line or without.
  [[nodiscard]] item_detail formatted(const decoded_instruction& decoded, texts_made texts) const;
  // The same as views of this thread's room, valid until it formats again.
  [[nodiscard]] item_text_views formatted_views(const decoded_instruction& decoded, texts_made texts) const;
  // Whether an instruction that is padding ends where the region does.
  [[nodiscard]] bool may_end_in_padding(const region& r) const;
};

// The regions of the executable sections: each function, and each gap
// between functions, in address order.
std::vector<region> code_regions(const address_space& space, const std::vector<function>& functions);

}  // namespace kernel::binary
