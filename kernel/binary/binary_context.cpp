#include "kernel/binary/binary_context.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "kernel/binary/work_spread.h"

namespace kernel::binary {
namespace {

// Instructions whose texts are worth a thread of their own, and the bytes
// an instruction takes on the whole. A new thread may take a millisecond
// to start running (measured on virtual machines), and texts are formatted
// at about one per microsecond: only functions of tens of thousands of
// instructions gain from more threads.
constexpr std::size_t INSTRUCTIONS_PER_THREAD = 8192;
constexpr std::size_t BYTES_PER_INSTRUCTION = 4;
// Beyond this many, a region's items grow as they come.
constexpr std::size_t MAX_ITEMS_RESERVED = 1 << 16;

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

void binary_context::decode(region& r) const {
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
  // Room for the items at once, and rather too much than too little:
  // memory reserved but never reached is never touched, while growing
  // would touch it all several times over.
  std::vector<item>& items = r.items;
  items.reserve(items.size() + std::min<std::size_t>((r.end - r.start) / 2 + 1, MAX_ITEMS_RESERVED));
  // A large region's texts are added afterwards on several processors;
  // formatting is most of the decoding, and each text is its own.
  const std::size_t threads = threads_for((r.end - r.start) / BYTES_PER_INSTRUCTION, INSTRUCTIONS_PER_THREAD);
  const bool texts_now = threads == 1;
  // Without its texts, an item needs the operands of branches only; the
  // padding tests want all of them.
  decoded_instruction decoded;
  const auto decode_at = [&](addr_t ea, bool operands) {
    return operands ? decoder.decode(space, ea, r.end, decoded) : decoder.decode_flow(space, ea, r.end, decoded);
  };
  for (addr_t ea = r.start; ea < r.end;) {
    if (!decode_at(ea, texts_now)) {
      items.push_back(data_item(ea));
      after_flow_end = false;
      ++ea;
      continue;
    }
    while (next_symbol != symbols_end && next_symbol->first < ea) ++next_symbol;
    const bool at_symbol = next_symbol != symbols_end && next_symbol->first == ea;
    const bool padding = !at_symbol && after_flow_end && (texts_now || decode_at(ea, true)) && decoded.is_padding();
    if (!padding) {
      items.push_back(code_item(decoded, texts_now));
      after_flow_end = decoded.ends_flow();
    }
    ea += decoded.length();
  }
  if (!texts_now) add_texts(r.items, threads);
}

void binary_context::add_texts(std::span<item> items, std::size_t threads) const {
  spread_over_threads(
      items.size(), threads,
      [this, items](std::size_t i) {
        item& x = items[i];
        decoded_instruction decoded;
        if (x.flags == FLAGS_CODE && decoder.decode(space, x.ea, x.end(), decoded)) set_texts(x, decoded);
      },
      per_take_for(items.size(), threads));
}

void binary_context::set_texts(item& x, const decoded_instruction& decoded) const {
  instruction_text text = formatter.format(decoded, names);
  x.mnemonic = std::move(text.mnemonic);
  x.operands = std::move(text.operands);
  x.line = std::move(text.line);
}

item binary_context::code_item(const decoded_instruction& decoded, bool with_texts) const {
  std::array<std::uint8_t, ZYDIS_MAX_INSTRUCTION_LENGTH> bytes{};
  const std::size_t length = space.read(decoded.address, std::span(bytes.data(), decoded.length()));
  item x{.ea = decoded.address,
          .size = decoded.length(),
          .flags = FLAGS_CODE,
          .bytes = std::string(reinterpret_cast<const char*>(bytes.data()), length),
          .mnemonic = {},
          .operands = {},
          .line = {},
          .target = decoded.direct_target().value_or(NO_ADDR),
          .call = decoded.is_call()};
  if (with_texts) set_texts(x, decoded);
  return x;
}

item binary_context::data_item(addr_t ea) const {
  std::uint8_t byte = 0;
  space.read(ea, std::span(&byte, 1));
  instruction_text text = data_byte_text(byte);
  return {.ea = ea,
          .size = 1,
          .flags = FLAGS_DATA,
          .bytes = std::string(1, static_cast<char>(byte)),
          .mnemonic = std::move(text.mnemonic),
          .operands = std::move(text.operands),
          .line = std::move(text.line),
          .target = NO_ADDR,
          .call = false};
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
      if (start < end) regions.push_back({.start = start, .end = end, .decoded = false, .items = {}});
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
