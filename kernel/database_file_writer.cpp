// Writing a database as a database file, for `qtrell export`. The file is
// written piece by piece, each function and item dumped on its own, so that
// neither the document nor every region's items are held at once. The text
// is that of dumping the whole document with an indent of 2 and ASCII only.
#include <charconv>
#include <nlohmann/json.hpp>

#include "kernel/byte_text.h"
#include "kernel/database_file.h"
#include "common/hex_text.h"

namespace kernel {
namespace {

using ordered_json = nlohmann::ordered_json;

// The writer hands the sink pieces of about this size.
constexpr std::size_t PIECE_SIZE = std::size_t{1} << 20;

std::string hex_digits(std::string_view bytes, std::uint32_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * static_cast<std::size_t>(size));
  for (std::uint32_t i = 0; i < size; ++i) {
    const auto value = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    text += digits[value >> 4];
    text += digits[value & 15];
  }
  return text;
}

ordered_json function_value(const function& f, const name_changes& renamed) {
  const auto changed = renamed.find(f.name);
  const std::string& name = changed == renamed.end() ? f.name : changed->second;
  return ordered_json{{"start", hex_number(f.start)}, {"end", hex_number(f.end)}, {"name", text_of_bytes(name)}};
}

// Text as written: renamed where names changed, else as it is, uncopied.
std::string written_text(std::string_view text, const name_changes& renamed) {
  return renamed.empty() ? text_of_bytes(text) : text_of_bytes(with_names_changed(text, renamed));
}

// A part names its function by the function's start.
ordered_json part_value(const database& db, const function_part& part) {
  const function* owner = db.function_by_number(part.function);
  return ordered_json{{"start", hex_number(part.start)},
                      {"end", hex_number(part.end)},
                      {"function", hex_number(owner != nullptr ? owner->start : NO_ADDR)}};
}

ordered_json item_value(database& db, const item& x, const name_changes& renamed) {
  ordered_json value{{"ea", hex_number(x.ea)}, {"size", x.size}, {"flags", hex_number(x.flags)}};
  if (const std::string_view bytes = db.bytes_of(x); !bytes.empty()) {
    value["bytes"] = hex_digits(bytes, x.size);
  }
  const item_detail& texts = db.texts_of(x);
  value["mnemonic"] = text_of_bytes(texts.mnemonic());
  ordered_json operands = ordered_json::array();
  for (std::size_t i = 0; i < texts.operand_count(); ++i) {
    operands.push_back(written_text(texts.operand(i), renamed));
  }
  value["operands"] = std::move(operands);
  std::string line_room;
  value["line"] = written_text(db.line_of(x, line_room), renamed);
  value["target"] = x.target == NO_ADDR ? ordered_json(nullptr) : ordered_json(hex_number(x.target));
  value["call"] = x.call;
  return value;
}

// The text of a value as the whole document's dump would give it, at the
// top level: indented by 2, ASCII only (tag bytes and bytes above 127 as \u
// escapes).
std::string json_text(const ordered_json& value) { return value.dump(2, ' ', true); }

// Collects the text and hands it on in large pieces; after the sink has
// refused one, nothing more is written.
struct piece_writer {
  const text_sink& sink;
  std::string pending;
  bool failed = false;

  void add(std::string_view text) {
    pending += text;
    if (pending.size() >= PIECE_SIZE) flush();
  }

  // A value dumped as an element of a top-level array: each of its lines
  // indented by two levels. ASCII-only dumping escapes every line feed
  // inside a string, so each line feed of the dump ends one of its lines.
  void add_element(const ordered_json& value) {
    const std::string text = json_text(value);
    std::size_t line = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', line)) {
      pending += "    ";
      pending.append(text, line, end + 1 - line);
      line = end + 1;
    }
    pending += "    ";
    pending.append(text, line);
    if (pending.size() >= PIECE_SIZE) flush();
  }

  bool flush() {
    if (!failed && !pending.empty()) failed = !sink(pending);
    pending.clear();
    return !failed;
  }
};

// Writes the key and its array, one element at a time from `each`, which
// calls its argument with every element's value.
template <typename each_element>
void add_array(piece_writer& out, std::string_view key, const each_element& each) {
  out.add(",\n  \"");
  out.add(key);
  out.add("\": [");
  bool first = true;
  each([&](const ordered_json& value) {
    out.add(first ? "\n" : ",\n");
    first = false;
    out.add_element(value);
  });
  out.add(first ? "]" : "\n  ]");
}

}  // namespace

bool write_database_file(database& db, const text_sink& sink, const name_changes& renamed) {
  piece_writer out{.sink = sink, .pending = {}, .failed = false};
  out.add("{\n  \"processor\": ");
  out.add(json_text(text_of_bytes(db.processor)));
  if (db.cursor) {
    out.add(",\n  \"cursor\": ");
    out.add(json_text(hex_number(*db.cursor)));
  }
  add_array(out, "functions", [&](const auto& element) {
    for (const function& f : db.functions) element(function_value(f, renamed));
  });
  // Only a database with parts has the list: others' files stay as they were.
  if (!db.parts.empty()) {
    add_array(out, "parts", [&](const auto& element) {
      for (const function_part& part : db.parts) element(part_value(db, part));
    });
  }
  add_array(out, "items", [&](const auto& element) {
    db.visit_regions([&](const region& r) {
      for (const item& x : r.items) element(item_value(db, x, renamed));
      return !out.failed;  // a failed write ends the pass
    }, true);
  });
  out.add("\n}\n");
  return out.flush();
}

std::string database_file_text(database& db) {
  std::string text;
  write_database_file(db, [&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace kernel
