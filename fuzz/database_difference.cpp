/*
 * Finds the first difference between two databases and words it as one line. Processor and cursor
 * are compared first, then the functions by index, then the items in address order, and the first
 * mismatch ends the search. Values are turned into text and compared as such, so the message shows
 * just what was compared.
 */
#include "fuzz/database_difference.h"

#include <string_view>

#include "fuzz/quoted_text.h"
#include "common/hex_text.h"

namespace fuzz {
namespace {

std::string joined(const std::vector<std::string>& texts) {
  std::string text = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) text += ", ";
    text += quoted(texts[i]);
  }
  return text + "]";
}

std::string address_text(addr_t address) { return address == NO_ADDR ? "none" : kernel::hex_number(address); }

// An item's bytes as the host reads them: `size` of them, 0 past its own.
std::string host_bytes(const kernel::item_record& x) {
  // Cuts bytes beyond the size and pads missing ones with zeros: size 4 with the single byte 90
  // reads as 90 00 00 00. Records that differ only in whether trailing zeros are stored therefore
  // compare equal.
  std::string bytes = x.bytes.substr(0, x.size);
  bytes.resize(x.size, '\0');
  return bytes;
}

// "what: A in the first, B in the second", or nothing when A and B agree.
std::optional<std::string> differs(const std::string& what, const std::string& a, const std::string& b) {
  // Agreement is nullopt, so callers can test the result directly and pass on the first one that
  // holds a text.
  if (a == b) return std::nullopt;
  return what + ": " + a + " in the first, " + b + " in the second";
}

std::optional<std::string> item_difference(const kernel::item_record& a, const kernel::item_record& b) {
  const std::string at = "item at " + kernel::hex_number(a.ea);
  // All the texts are made before any is looked at, and their order decides which difference is
  // reported. The address comes first because the walk pairs items by position: if one side has
  // 0x401005 where the other has 0x401008, the message tells of the addresses, not of unrelated
  // contents.
  const std::optional<std::string> fields[] = {
      differs(at + ": \"ea\"", kernel::hex_number(a.ea), kernel::hex_number(b.ea)),
      differs(at + ": \"size\"", std::to_string(a.size), std::to_string(b.size)),
      differs(at + ": \"flags\"", kernel::hex_number(a.flags), kernel::hex_number(b.flags)),
      differs(at + ": \"bytes\"", quoted(host_bytes(a)), quoted(host_bytes(b))),
      differs(at + ": \"mnemonic\"", quoted(a.mnemonic), quoted(b.mnemonic)),
      differs(at + ": \"operands\"", joined(a.operands), joined(b.operands)),
      differs(at + ": \"line\"", quoted(a.line), quoted(b.line)),
      differs(at + ": \"target\"", address_text(a.target), address_text(b.target)),
      differs(at + ": \"call\"", a.call ? "true" : "false", b.call ? "true" : "false"),
  };
  for (const auto& field : fields) {
    if (field) return field;
  }
  return std::nullopt;
}

std::optional<std::string> function_difference(const kernel::function& a, const kernel::function& b) {
  const std::string at = "function at " + kernel::hex_number(a.start);
  const std::optional<std::string> fields[] = {
      differs(at + ": \"start\"", kernel::hex_number(a.start), kernel::hex_number(b.start)),
      differs(at + ": \"end\"", kernel::hex_number(a.end), kernel::hex_number(b.end)),
      differs(at + ": \"name\"", quoted(a.name), quoted(b.name)),
  };
  for (const auto& field : fields) {
    if (field) return field;
  }
  return std::nullopt;
}

std::optional<std::string> functions_difference(const kernel::database& a, const kernel::database& b) {
  // Compares the part both lists share. A function missing from the middle of one list shows up
  // here as differing fields at that index, not as one present on a single side.
  for (std::size_t i = 0; i < a.functions.size() && i < b.functions.size(); ++i) {
    if (auto difference = function_difference(a.functions[i], b.functions[i])) return difference;
  }
  if (a.functions.size() == b.functions.size()) return std::nullopt;
  const bool more_in_first = a.functions.size() > b.functions.size();
  // The shared part was equal, so the longer list's first extra function sits at the shorter one's
  // size: with 3 and 5 functions, at index 3.
  const kernel::function& extra = more_in_first ? a.functions[b.functions.size()] : b.functions[a.functions.size()];
  return "function at " + kernel::hex_number(extra.start) + " is only in the " + (more_in_first ? "first" : "second");
}

// The item with the lowest head.
const kernel::item* first_item(kernel::database& db) {
  // item_after() moves past the address it is given, as the walk below needs to advance, so an
  // item at address 0 has to be asked for separately.
  if (const kernel::item* at_zero = db.item_at(0)) return at_zero;
  return db.item_after(0);
}

// Walks both databases' items in address order, side by side.
std::optional<std::string> items_difference(kernel::database& a, kernel::database& b) {
  const kernel::item* x = first_item(a);
  const kernel::item* y = first_item(b);
  while (x != nullptr && y != nullptr) {
    // Records are fetched one pair at a time, so an early difference ends the walk before later
    // items are looked at.
    if (auto difference = item_difference(a.record_of(*x), b.record_of(*y))) return difference;
    x = a.item_after(x->ea);
    y = b.item_after(y->ea);
  }
  // Both sides ran out together after every pair agreed. Otherwise exactly one pointer is still
  // set, and it names the first item without a partner.
  if (x == nullptr && y == nullptr) return std::nullopt;
  return "item at " + kernel::hex_number((x != nullptr ? x : y)->ea) + " is only in the " + (x != nullptr ? "first" : "second");
}

}  // namespace

std::optional<std::string> database_difference(kernel::database& expected, kernel::database& actual) {
  if (auto difference = differs("processor", quoted(expected.processor), quoted(actual.processor))) {
    return difference;
  }
  // An absent cursor reads "none", which keeps it distinct from a cursor at address 0, written
  // "0x0".
  const auto cursor_text = [](const std::optional<addr_t>& cursor) { return cursor ? kernel::hex_number(*cursor) : "none"; };
  if (auto difference = differs("cursor", cursor_text(expected.cursor), cursor_text(actual.cursor))) {
    return difference;
  }
  if (auto difference = functions_difference(expected, actual)) return difference;
  return items_difference(expected, actual);
}

}  // namespace fuzz
