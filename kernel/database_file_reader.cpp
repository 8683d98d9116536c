// Loading a database file, refusing whatever the format does not allow.
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <numeric>
#include <nlohmann/json.hpp>

#include "kernel/byte_text.h"
#include "kernel/database_file.h"
#include "common/hex_text.h"
#include "common/refused.h"

namespace kernel {
namespace {

using json = nlohmann::json;

// The largest address an entry may name. Keeping it one below the 32-bit maximum lets the
// exclusive end of an item whose last byte lies here, 0xFFFFFFFF, still fit in 32 bits.
constexpr std::uint64_t LAST_ADDRESS = 0xFFFFFFFE;
// Upper bound for values that are plain 32-bit words rather than checked addresses: an item's
// flags and its target.
constexpr std::uint64_t ALL_BITS = 0xFFFFFFFF;

// Why the file is refused: what is wrong and where, without the file's name.
struct refusal {
  std::string what;
};

// Leaves whatever reader is running, even from inside the JSON parser's callback, and lands in
// load_parsed, which adds the file's name. A refusal is not a std::exception, so only the handler
// written for it there catches it.
[[noreturn]] void refuse(std::string what) { throw refusal{std::move(what)}; }

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// Null means the key is absent. A key present with the JSON value null gives a non-null pointer,
// so optional keys set to null are still type-checked by their readers; read_item lets only
// "target" be null. The pointer refers into object and is good only while that lives.
const json* find(const json& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

// A number: a JSON integer or "0x" and hexadecimal digits. what names the
// value in the error line.
std::uint64_t read_number(const json& value, std::uint64_t low, std::uint64_t high,
                          const std::string& what) {
  std::uint64_t number = 0;
  bool in_range = true;
  // The unsigned test must come first, because nlohmann's is_number_integer is true for unsigned
  // values too; after it, an integer can only be a signed one. Fractions fall through to the last
  // branch, and so do decimal integers too large for 64 bits, which the parser stores as floating
  // point.
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    in_range = false;  // negative
  } else if (value.is_string() && value.get_ref<const std::string&>().starts_with("0x")) {
    // from_chars knows no "0x" prefix, so it is cut off first. It also takes no minus sign for an
    // unsigned type, so "0x-1" stops at once and is refused as not hexadecimal.
    const std::string_view digits = std::string_view(value.get_ref<const std::string&>()).substr(2);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
    // The end pointer catches trailing rubbish: "0x12g" stops at the g. Too many digits are
    // another matter, as from_chars still consumes them all and reports that only through error.
    if (digits.empty() || end != digits.data() + digits.size()) {
      refuse(what + " is not \"0x\" followed by hexadecimal digits");
    }
    // On overflow from_chars leaves number at 0, which would pass wherever low is 0; the flag
    // makes the check below refuse it.
    in_range = error != std::errc::result_out_of_range;
  } else {
    refuse(what + " must be an integer or a \"0x\" hexadecimal string");
  }
  if (!in_range || number < low || number > high) {
    refuse(what + " is out of range (" + hex_number(low) + " to " + hex_number(high) + ")");
  }
  return number;
}

// The cast cannot lose bits, as read_number has already refused anything above LAST_ADDRESS.
addr_t read_address(const json& value, const std::string& what) {
  return static_cast<addr_t>(read_number(value, 0, LAST_ADDRESS, what));
}

std::string read_text(const json& value, const std::string& what) {
  if (!value.is_string()) {
    refuse(what + " must be a string");
  }
  // A JSON string holds Unicode characters while the database holds bytes, so each text is
  // converted here, and the first character that stands for no byte refuses the file instead of
  // being replaced.
  byte_text text = bytes_of_text(value.get_ref<const std::string&>());
  if (text.refused) {
    char character[16];
    (void)std::snprintf(character, sizeof character, "U+%04X", static_cast<unsigned>(*text.refused));
    refuse(what + " holds " + character + ", which stands for no byte (U+0001 to U+00FF)");
  }
  // The move is spelled out because a member of a local is not moved from implicitly on return.
  return std::move(text.bytes);
}

const json& required(const json& object, std::string_view key, const std::string& where) {
  const json* value = find(object, key);
  if (value == nullptr) {
    refuse(where + ": missing " + quoted(key));
  }
  return *value;
}

addr_t read_required_address(const json& object, std::string_view key, const std::string& where) {
  return read_address(required(object, key, where), where + ": " + quoted(key));
}

// How error lines name the entry of a list ("items[3]"); refused unless it
// is an object.
std::string entry_name(const json& value, std::string_view list, std::size_t index) {
  std::string at = std::string(list) + "[" + std::to_string(index) + "]";
  if (!value.is_object()) {
    refuse(at + " is not a JSON object");
  }
  return at;
}

const json& array_of(const json& root, std::string_view key) {
  // A missing list counts as an empty one. The empty array is static because the caller gets a
  // reference, which must outlive this call.
  static const json none = json::array();
  const json* value = find(root, key);
  if (value == nullptr) {
    return none;
  }
  if (!value->is_array()) {
    refuse(quoted(key) + " must be an array");
  }
  return *value;
}

std::string bytes_from_hex(const std::string& digits, std::uint32_t size, const std::string& what) {
  // The length is checked before anything of that size is allocated, so a tiny entry claiming a
  // size of 4 GB is refused without taking the memory. The doubling is done in 64 bits, since
  // twice a size above 0x7FFFFFFF does not fit in 32.
  if (digits.size() != 2 * static_cast<std::uint64_t>(size)) {
    refuse(what + " must hold " + std::to_string(2 * static_cast<std::uint64_t>(size)) +
           " hexadecimal digits (2 per byte), not " + std::to_string(digits.size()));
  }
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    const char* pair = digits.data() + 2 * i;
    // Each pair of digits gives one byte, so "4889" becomes 0x48, 0x89. Both digits must be
    // consumed: for "4g" from_chars succeeds with the value 4 but stops after one character, which
    // only the end pointer shows.
    const auto [end, error] = std::from_chars(pair, pair + 2, value, 16);
    if (error != std::errc{} || end != pair + 2) {
      refuse(what + " holds a character that is not a hexadecimal digit at byte " + std::to_string(i));
    }
    bytes[i] = static_cast<char>(value);
  }
  return bytes;
}

std::uint32_t flags_of_kind(const json& kind, const std::string& what) {
  if (kind.is_string()) {
    const auto& name = kind.get_ref<const std::string&>();
    if (name == "code") {
      return FLAGS_CODE;
    }
    if (name == "data") {
      return FLAGS_DATA;
    }
    if (name == "unexplored") {
      return FLAGS_UNEXPLORED;
    }
  }
  refuse(what + " must be \"code\", \"data\" or \"unexplored\"");
}

// Reads one entry of "items". The order matters: the address comes first so that later errors can
// name it and the size can be bounded by it, the size comes before the bytes whose digit count it
// fixes, and the mnemonic and operands come before the line that may be built from them. Only "ea"
// and "size" are required.
item_record read_item(const json& value, std::size_t index) {
  const std::string at = entry_name(value, "items", index);
  item_record x;
  x.ea = read_required_address(value, "ea", at);
  const std::string where = at + " at " + hex_number(x.ea);
  // Makes the name of a value for error lines, such as: items[3] at an address: "size".
  const auto key = [&](std::string_view name) { return where + ": " + quoted(name); };
  // The item must end within the address space: its last byte at most LAST_ADDRESS.
  x.size = static_cast<std::uint32_t>(
      read_number(required(value, "size", where), 1, LAST_ADDRESS + 1 - x.ea, key("size")));
  x.flags = FLAGS_CODE;
  if (const json* kind = find(value, "kind")) {
    x.flags = flags_of_kind(*kind, key("kind"));
  }
  if (const json* flags = find(value, "flags")) {
    // An explicit "flags" replaces what "kind" gave, though a bad "kind" has already refused the
    // file by then. With neither, the item is code.
    x.flags = static_cast<std::uint32_t>(read_number(*flags, 0, ALL_BITS, key("flags")));
  }
  if (const json* bytes = find(value, "bytes")) {
    x.bytes = bytes_from_hex(read_text(*bytes, key("bytes")), x.size, key("bytes"));
  }
  if (const json* mnemonic = find(value, "mnemonic")) {
    x.mnemonic = read_text(*mnemonic, key("mnemonic"));
  }
  if (const json* operands = find(value, "operands")) {
    if (!operands->is_array()) {
      refuse(key("operands") + " must be an array");
    }
    for (std::size_t i = 0; i < operands->size(); ++i) {
      x.operands.push_back(read_text((*operands)[i], key("operands") + "[" + std::to_string(i) + "]"));
    }
  }
  const json* line = find(value, "line");
  // Without a "line" the text is put together from the parts read above: mnemonic "mov" with
  // operands "eax" and "1" gives "mov eax, 1".
  x.line = line != nullptr ? read_text(*line, key("line")) : default_line(x.mnemonic, x.operands);
  const json* target = find(value, "target");
  // A missing or null target leaves the item's default, NO_ADDR. A given one may be any 32-bit
  // value and need not be the address of an item in the file.
  if (target != nullptr && !target->is_null()) {
    x.target = static_cast<addr_t>(read_number(*target, 0, ALL_BITS, key("target")));
  }
  if (const json* call = find(value, "call")) {
    if (!call->is_boolean()) {
      refuse(key("call") + " must be true or false");
    }
    x.call = call->get<bool>();
  }
  return x;
}

function read_function(const json& value, std::size_t index) {
  const std::string at = entry_name(value, "functions", index);
  function f;
  f.start = read_required_address(value, "start", at);
  const std::string where = at + " at " + hex_number(f.start);
  f.end = read_required_address(value, "end", where);
  // The end is exclusive, so equal bounds would make an empty function. Ruling that out here lets
  // check_functions_apart catch two functions with the same start by its overlap test alone.
  if (f.end <= f.start) {
    refuse(where + ": \"end\" " + hex_number(f.end) + " is not after \"start\"");
  }
  if (const json* name = find(value, "name")) {
    f.name = read_text(*name, where + ": \"name\"");
  }
  return f;
}

// A part of a function, its "function" the start of the function it
// belongs to, which must be one of `functions` (in start order).
function_part read_part(const json& value, std::size_t index, const std::vector<function>& functions) {
  const std::string at = entry_name(value, "parts", index);
  function_part part;
  part.start = read_required_address(value, "start", at);
  const std::string where = at + " at " + hex_number(part.start);
  part.end = read_required_address(value, "end", where);
  if (part.end <= part.start) {
    refuse(where + ": \"end\" " + hex_number(part.end) + " is not after \"start\"");
  }
  const addr_t owner = read_required_address(value, "function", where);
  // The binary search relies on functions being in start order. It finds the first start not below
  // owner, so equality has to be checked as well: with functions at 0x1000 and 0x2000, owner
  // 0x2000 gives number 1, while 0x1800 also lands on 0x2000 and is refused.
  const auto found = std::lower_bound(functions.begin(), functions.end(), owner,
                                      [](const function& f, addr_t start) { return f.start < start; });
  if (found == functions.end() || found->start != owner) {
    refuse(where + ": \"function\" " + hex_number(owner) + " is the start of no function");
  }
  part.function = static_cast<std::int32_t>(found - functions.begin());
  return part;
}

// The parts in start order, each apart from every function and part.
std::vector<function_part> read_parts(const json& root, const std::vector<function>& functions) {
  const json& list = array_of(root, "parts");
  std::vector<function_part> parts;
  for (std::size_t i = 0; i < list.size(); ++i) parts.push_back(read_part(list[i], i, functions));
  std::stable_sort(parts.begin(), parts.end(),
                   [](const function_part& a, const function_part& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const function_part& part = parts[i];
    // Sorting has lost the entries' positions in the file, so errors from here on name a part by
    // its address.
    const std::string where = "the part at " + hex_number(part.start);
    // Looking at the previous part alone is enough: the parts are sorted and the earlier ones have
    // already been found apart.
    if (i > 0 && part.start < parts[i - 1].end) {
      refuse(where + " overlaps the part at " + hex_number(parts[i - 1].start));
    }
    // Finds the first function that starts after the part does. As functions do not overlap, only
    // that one and the one before it can touch the part. With functions 0x1000 to 0x1100 and
    // 0x2000 to 0x2100, a part starting at 0x1080 lies in the first, one from 0x1F00 to 0x2001
    // runs into the second, and one from 0x1100 to 0x2000 fits exactly between them.
    const auto after = std::upper_bound(functions.begin(), functions.end(), part.start,
                                        [](addr_t ea, const function& f) { return ea < f.start; });
    const bool in_before = after != functions.begin() && part.start < std::prev(after)->end;
    const bool over_next = after != functions.end() && after->start < part.end;
    if (in_before || over_next) {
      refuse(where + " overlaps the function at " + hex_number((in_before ? *std::prev(after) : *after).start));
    }
  }
  return parts;
}

// Positions of records in the order of their start, equal starts in file order.
template <class Record, class Start>
std::vector<std::size_t> order_by(const std::vector<Record>& records, Start start) {
  // Positions are sorted rather than the records, so that the checks can still name an entry by
  // its index in the file.
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return start(records[a]) < start(records[b]); });
  return order;
}

// The positions in order of their start; a file written in that order, as
// export writes it, needs no sorting and no room for it.
template <class Record, class Start>
std::vector<std::size_t> sorted_order(const std::vector<Record>& records, Start start) {
  // Equal neighbours count as sorted, so duplicates pass through here and are left for the caller
  // to refuse.
  const bool sorted = std::is_sorted(records.begin(), records.end(),
                                     [&](const Record& a, const Record& b) { return start(a) < start(b); });
  if (!sorted) return order_by(records, start);
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

// In address order it is enough to compare neighbours: if no item reaches into the next, none
// reaches any later one. The records stay where they are; only their positions are ordered.
void check_items_apart(const std::vector<item_record>& items) {
  const auto order = sorted_order(items, [](const item_record& x) { return x.ea; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const item_record& before = items[order[i - 1]];
    const item_record& after = items[order[i]];
    const std::string after_name = "items[" + std::to_string(order[i]) + "] at " + hex_number(after.ea);
    const std::string before_name = "items[" + std::to_string(order[i - 1]) + "]";
    // Sizes are at least 1, so the overlap test would catch this as well; testing it first gives
    // the more exact message.
    if (before.ea == after.ea) {
      refuse(std::string(after_name).append(": ").append(before_name).append(" has the same \"ea\""));
    }
    // Items may touch but not overlap: after an item at 0x10 of size 4, the next may start at 0x14
    // but not at 0x13.
    if (static_cast<std::uint64_t>(before.ea) + before.size > after.ea) {
      refuse(std::string(before_name)
                 .append(" at ")
                 .append(hex_number(before.ea))
                 .append(" (size ")
                 .append(std::to_string(before.size))
                 .append(") overlaps ")
                 .append(after_name));
    }
  }
}

void check_functions_apart(const std::vector<function>& functions) {
  const auto order = sorted_order(functions, [](const function& f) { return f.start; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    const function& before = functions[order[i - 1]];
    const function& after = functions[order[i]];
    // Ends are exclusive, so a function may start exactly where the previous one ends.
    if (after.start < before.end) {
      refuse("functions[" + std::to_string(order[i]) + "] at " + hex_number(after.start) +
             " overlaps functions[" + std::to_string(order[i - 1]) + "] (" + hex_number(before.start) +
             " to " + hex_number(before.end) + ")");
    }
  }
}

// The entries of the root's "functions" and "items", read into records as
// the parser comes to the end of each and then dropped from the tree it
// builds: the tree never holds more than one entry, whatever the file's
// size. The rest of the root stays in the tree.
struct streamed_lists {
  std::vector<function> functions;
  // Like functions, kept in file order, so a record's position is its index in the file's list,
  // which the error lines use.
  std::vector<item_record> items;
  std::string root_key;     // of the root's value being parsed
  bool in_list = false;     // in the array of "functions" or "items"

  // The parser calls this for each event; false drops the value just parsed. The root is at depth
  // 0, its keys and their values at depth 1, and the entries of a list at depth 2. A refusal
  // thrown while reading an entry ends the parse there, so the rest of the file is not looked at.
  bool take(int depth, json::parse_event_t event, json& parsed) {
    using event_t = json::parse_event_t;
    if (depth == 1) {
      if (event == event_t::key) root_key = parsed.get<std::string>();
      // Only an array opens a list. If "functions" or "items" holds something else, its content
      // stays in the tree, where read_database refuses it by its type.
      if (event == event_t::array_start) in_list = root_key == "functions" || root_key == "items";
      if (event == event_t::array_end) in_list = false;
      return true;
    }
    // Numbers, strings and nested arrays count as entries too: they must reach read_function or
    // read_item to be refused as not an object, rather than stay in the tree unnoticed.
    const bool entry_ends = event == event_t::object_end || event == event_t::array_end || event == event_t::value;
    if (!in_list || depth != 2 || !entry_ends) return true;
    if (root_key == "functions") {
      // The size before the push is the index of this entry, since each earlier one was either
      // added or ended the load.
      functions.push_back(read_function(parsed, functions.size()));
    } else {
      items.push_back(read_item(parsed, items.size()));
    }
    return false;  // read: not kept in the tree
  }
};

// Turns the parsed tree and the streamed records into a database. Functions and items are checked
// to be apart before database::from_items gets them; parts are read last because they refer to the
// functions.
database read_database(const json& root, streamed_lists lists) {
  if (!root.is_object()) {
    refuse("not a JSON object");
  }
  std::string processor = "metapc";
  if (const json* name = find(root, "processor")) {
    processor = read_text(*name, "\"processor\"");
    // The host's information record holds the name with its NUL.
    if (processor.size() >= sizeof database_info{}.processor) {
      refuse("\"processor\" is longer than " +
             std::to_string(sizeof database_info{}.processor - 1) + " bytes");
    }
  }
  std::optional<addr_t> cursor;
  if (const json* address = find(root, "cursor")) {
    cursor = read_address(*address, "\"cursor\"");
  }
  // Only the lists' types are left to check in the tree.
  static_cast<void>(array_of(root, "functions"));
  // Called for the refusal alone: the arrays left in the tree are empty, as take has dropped their
  // entries.
  static_cast<void>(array_of(root, "items"));
  std::vector<function> functions = std::move(lists.functions);
  check_functions_apart(functions);
  std::vector<item_record> items = std::move(lists.items);
  check_items_apart(items);
  database db = database::from_items(std::move(items), std::move(functions), std::move(processor));
  // Read against the database's own function list, not the file's, because a part keeps its
  // function's number, a position in that list.
  db.parts = read_parts(root, db.functions);
  db.cursor = cursor;
  return db;
}

// nlohmann's message without its "[json.exception...] " prefix.
std::string_view parse_problem(const char* message) {
  const std::string_view text(message);
  const std::size_t prefix_end = text.find("] ");
  return prefix_end == std::string_view::npos ? text : text.substr(prefix_end + 2);
}

// A file's bytes a chunk at a time, as the parser asks for them, so that
// the file's text is never held whole.
class chunked_file {
 public:
  // The first chunk is read at once, so that at_end and current can be asked before any advance.
  // An empty file is at its end from the start.
  explicit chunked_file(std::FILE* file) : file_(file) { fill(); }
  chunked_file(const chunked_file&) = delete;
  chunked_file& operator=(const chunked_file&) = delete;

  [[nodiscard]] bool at_end() const noexcept { return next_ == end_; }
  // Valid only while at_end is false. The reference points into the buffer, which the next refill
  // overwrites.
  [[nodiscard]] const char& current() const noexcept { return buffer_[next_]; }
  void advance() {
    // Refills as soon as the last byte of a chunk is passed, so next_ equals end_ between calls
    // only at the end of the file. It must not be called there: next_ would step past end_ and
    // at_end would turn false.
    if (++next_ == end_) fill();
  }

 private:
  void fill() {
    // A count of 0 sets both positions to 0, which is what at_end reports. The end of the file and
    // a failed read look alike here; load_database_file tells them apart afterwards with ferror.
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    next_ = 0;
  }

  // Borrowed: load_database_file opens and closes it.
  std::FILE* file_;
  std::array<char, std::size_t{64} * 1024> buffer_{};
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

// The parser's view of a chunked file; the end is any iterator at its end.
struct chunk_iterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  chunked_file* file = nullptr;  // null: the end

  reference operator*() const noexcept { return file->current(); }
  // Moves the shared file on, so copies of an iterator all advance together and the text can be
  // passed over only once.
  chunk_iterator& operator++() {
    file->advance();
    return *this;
  }
  [[nodiscard]] bool at_end() const noexcept { return file == nullptr || file->at_end(); }
  // Tells only whether both are at the end, which is what a parser asks when it compares with the
  // end iterator. Two iterators still inside the file compare equal wherever they stand.
  bool operator==(const chunk_iterator& other) const noexcept { return at_end() == other.at_end(); }
};

// Parses through parse(callback), which gives the root; file_name is how
// errors name the file.
template <class Parse>
loaded_database load_parsed(Parse parse, std::string_view file_name) {
  // The parser feeds each list entry through take into lists, and read_database then joins the
  // records with what stayed in the tree. Failures thrown along the way become an error result
  // here. The handlers for parse_error and bad_alloc must stand before the one for std::exception,
  // their base, which would otherwise take them.
  try {
    streamed_lists lists;
    const json root = parse([&lists](int depth, json::parse_event_t event, json& parsed) {
      return lists.take(depth, event, parsed);
    });
    // lists is moved only after parse has returned, since the callback writes to it by reference
    // until then.
    return loaded_database{.db = read_database(root, std::move(lists)), .error = {}};
  } catch (const refusal& problem) {
    return refused(file_name, problem.what);
  } catch (const json::parse_error& problem) {
    return refused(file_name, "not JSON: " + std::string(parse_problem(problem.what())));
  } catch (const std::bad_alloc&) {
    return refused(file_name, "too large to load");
  } catch (const std::exception& problem) {
    return refused(file_name, parse_problem(problem.what()));
  }
}

}  // namespace

loaded_database parse_database_file(std::string_view text, std::string_view file_name) {
  return load_parsed([text](const json::parser_callback_t& callback) { return json::parse(text, callback); },
                     file_name);
}

loaded_database load_database_file(const std::string& path) {
  // The pointer closes the file on each way out, and does nothing when fopen gave null.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                              &std::fclose);
  if (!file) {
    return refused(path, std::string("cannot be opened: ") + std::strerror(errno));
  }
  loaded_database loaded = load_parsed(
      [&file](const json::parser_callback_t& callback) {
        // The chunks live inside the callback's call, as long as the parse that reads through
        // them; the iterators hold only a pointer to them.
        chunked_file chunks(file.get());
        return json::parse(chunk_iterator{&chunks}, chunk_iterator{}, callback);
      },
      path);
  // A read that failed ends the text early: that, not the parse, is the problem.
  if (std::ferror(file.get()) != 0) {
    return refused(path, std::string("cannot be read: ") + std::strerror(errno));
  }
  return loaded;
}

}  // namespace kernel
