#include "loader/binary_context.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "kernel/item_details.h"

namespace kernel::binary {
namespace {

// Beyond this many, a region's items grow as they come.
constexpr std::size_t MAX_ITEMS_RESERVED = 1 << 16;

// The code a piece of a large region holds, about: analyses walk into far
// functions at a few places each, and decode a piece there, not the whole.
constexpr addr_t PIECE_BYTES = 16 * 1024;

item_detail detail_of(const instruction_text& text, texts_made texts) {
  if (texts == texts_made::without_lines) return item_detail::without_line(text.mnemonic, text.operands);
  return item_detail(text.mnemonic, text.operands, text.line);
}

// The texts of the last instruction formatted on this thread, and views of
// its operands: room that each instruction formatted reuses.
struct formatted_room {
  instruction_text_room texts;
  std::vector<std::string_view> operands;
};

formatted_room& formatted_room_of_this_thread() {
  thread_local formatted_room room;
  return room;
}

}  // namespace

binary_context::binary_context(address_space space_, instruction_decoder decoder_)
    : space(std::move(space_)), decoder(decoder_) {
  names.space = &space;
  names.decoder = &decoder;
}

std::shared_ptr<binary_context> binary_context::make(address_space space, instruction_decoder decoder) {
  auto context = std::make_shared<binary_context>(std::move(space), decoder);
  if (!context->formatter.set_up()) return nullptr;
  return context;
}

void binary_context::decode(region& r, texts_made texts) const {
  const bool with_texts = texts != texts_made::none;
  // Room for the items at once, and rather too much than too little:
  // memory reserved but never reached is never touched, while growing
  // would touch it all several times over.
  std::vector<item>& items = r.items;
  items.reserve(items.size() + std::min<std::size_t>((r.end - r.start) / 2 + 1, MAX_ITEMS_RESERVED));
  // Room for their texts at once too, about an instruction every four
  // bytes: blocks that grow from a few details each took a dozen
  // allocations for a small function, all freed again with its region.
  if (with_texts) r.details->expect((r.end - r.start) / 4 + 1);
  walk(r, with_texts, [&](const item& x, const decoded_instruction* decoded) {
    const item& added = items.emplace_back(x);
    if (!with_texts) return;
    // Published while only this thread sees the region; copies of the item
    // as the vector grows keep the detail it points to.
    if (decoded != nullptr) {
      static_cast<void>(r.details->publish(added, formatted_views(*decoded, texts)));
    } else {
      static_cast<void>(r.details->publish(added, texts_of(added, texts)));
    }
  });
}

std::optional<addr_t> binary_context::last_item_end(const region& r) const {
  if (r.start >= r.end) return std::nullopt;
  if (!may_end_in_padding(r)) return r.end;
  std::optional<addr_t> end;
  walk(r, false, [&end](const item& x, const decoded_instruction*) { end = x.end(); });
  return end;
}

// The items of a region run on to its end, each instruction or data byte
// right after the one before, except for padding left out. So the last
// ends where the region does unless it is padding: when no instruction
// that ends there, from any start, is padding, no walk can leave out the
// last and the region ends with an item.
bool binary_context::may_end_in_padding(const region& r) const {
  const addr_t first = r.end - std::min<addr_t>(r.end - r.start, ZYDIS_MAX_INSTRUCTION_LENGTH);
  decoded_instruction decoded;
  for (addr_t ea = first; ea < r.end; ++ea) {
    if (decoder.decode(space, ea, r.end, decoded) && ea + decoded.length() == r.end && decoded.is_padding()) {
      return true;
    }
  }
  return false;
}

std::vector<addr_t> binary_context::piece_starts(const region& r) const {
  std::vector<addr_t> starts;
  if (r.end - r.start < 2 * PIECE_BYTES) return starts;
  addr_t next = r.start + PIECE_BYTES;
  // A head that is an item: the walk from it gives the same items after, as
  // it does not start in padding (which the whole walk left out).
  walk(r, false, [&](const item& x, const decoded_instruction*) {
    if (x.ea >= next && r.end - x.ea >= PIECE_BYTES / 2) {
      starts.push_back(x.ea);
      next = x.ea + PIECE_BYTES;
    }
  });
  return starts;
}

template <class Take>
void binary_context::walk(const region& r, bool full, Take take) const {
  // Padding runs on from the end of the function before a gap; a function's
  // own first instruction is never padding, whatever it is.
  bool after_flow_end = !names.is_function_start(r.start) &&
                        std::binary_search(function_ends.begin(), function_ends.end(), r.start);
  // Code at a symbol starts something of its own (a thunk right after the
  // return of the one before, say), so it is never padding either. The
  // symbols are walked alongside the instructions.
  const auto symbols_end = names.symbols.end();
  auto next_symbol = std::lower_bound(names.symbols.begin(), symbols_end, r.start,
                                      [](const auto& symbol, addr_t ea) { return symbol.first < ea; });
  // Without its texts, an item needs the operands of branches only; the
  // padding tests and the texts (`full`) want all of them.
  decoded_instruction decoded;
  const auto decode_at = [&](addr_t ea, bool operands) {
    return operands ? decoder.decode(space, ea, r.end, decoded) : decoder.decode_flow(space, ea, r.end, decoded);
  };
  for (addr_t ea = r.start; ea < r.end;) {
    // What is an instruction does not depend on `full`: one whose operands
    // do not all decode is still one, and gets its texts as on first ask.
    bool whole = full && decode_at(ea, true);
    if (!whole && !decode_at(ea, false)) {
      take(data_item(ea), nullptr);
      after_flow_end = false;
      ++ea;
      continue;
    }
    while (next_symbol != symbols_end && next_symbol->first < ea) ++next_symbol;
    const bool at_symbol = next_symbol != symbols_end && next_symbol->first == ea;
    if (!whole && !at_symbol && after_flow_end) whole = decode_at(ea, true);
    const bool padding = !at_symbol && after_flow_end && whole && decoded.is_padding();
    if (!padding) {
      take(code_item(decoded), whole ? &decoded : nullptr);
      after_flow_end = decoded.ends_flow();
    }
    ea += decoded.length();
  }
}

item_detail binary_context::texts_of(const item& x, texts_made texts) const {
  instruction_text text;
  if (x.flags == FLAGS_DATA) {
    std::uint8_t byte = 0;
    static_cast<void>(space.read(x.ea, std::span(&byte, 1)));
    text = data_byte_text(byte);
  } else if (decoded_instruction decoded; decoder.decode(space, x.ea, x.end(), decoded)) {
    return formatted(decoded, texts);
  }
  return detail_of(text, texts);
}

item_detail binary_context::formatted(const decoded_instruction& decoded, texts_made texts) const {
  return item_detail(formatted_views(decoded, texts));
}

item_text_views binary_context::formatted_views(const decoded_instruction& decoded, texts_made texts) const {
  formatted_room& room = formatted_room_of_this_thread();
  const bool with_line = texts != texts_made::without_lines;
  formatter.format_into(decoded, names, with_line, room.texts);
  room.operands.clear();
  for (std::size_t i = 0; i < room.texts.operands.size(); ++i) room.operands.push_back(room.texts.operands[i]);
  return {.mnemonic = room.texts.mnemonic, .operands = room.operands, .line = room.texts.line, .bytes = {},
          .line_left_out = !with_line};
}

item binary_context::code_item(const decoded_instruction& decoded) {
  return {.ea = decoded.address,
          .size = decoded.length(),
          .flags = FLAGS_CODE,
          .target = decoded.direct_target().value_or(NO_ADDR),
          .call = decoded.is_call(),
          .own_bytes = false,
          .detail = nullptr};
}

item binary_context::data_item(addr_t ea) {
  return {.ea = ea, .size = 1, .flags = FLAGS_DATA, .target = NO_ADDR, .call = false, .own_bytes = false,
          .detail = nullptr};
}

std::vector<region> code_regions(const address_space& space, const std::vector<function>& functions) {
  std::vector<region> regions;
  // A region for each function and at most one for each gap before it.
  regions.reserve(2 * functions.size() + space.sections.size());
  auto next = functions.begin();
  for (const section_map& section : space.sections) {
    if (!section.executable) continue;
    const auto add = [&regions, code_end = section.file_end()](addr_t start, addr_t end) {
      end = std::min(end, code_end);
      if (start < end) regions.push_back({.start = start, .end = end, .decoded = false, .items = {}, .details = {}, .piece_starts = {}});
    };
    addr_t covered = section.start;
    while (next != functions.end() && next->start < section.start) ++next;
    for (; next != functions.end() && next->start < section.end(); ++next) {
      add(covered, next->start);
      add(next->start, next->end);
      covered = next->end;
    }
    add(covered, section.end());
  }
  return regions;
}

}  // namespace kernel::binary
