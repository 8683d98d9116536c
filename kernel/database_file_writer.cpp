// Writing a database as a database file, for `qtrell export`.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "kernel/byte_text.h"
#include "kernel/database_file.h"

namespace kernel {
namespace {

using ordered_json = nlohmann::ordered_json;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
  return text;
}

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

ordered_json function_value(const function& f) {
  return ordered_json{{"start", hex(f.start)}, {"end", hex(f.end)}, {"name", text_of_bytes(f.name)}};
}

ordered_json item_value(const item& x) {
  ordered_json value{{"ea", hex(x.ea)}, {"size", x.size}, {"flags", hex(x.flags)}};
  if (!x.bytes.empty()) {
    value["bytes"] = hex_digits(x.bytes, x.size);
  }
  value["mnemonic"] = text_of_bytes(x.mnemonic);
  ordered_json operands = ordered_json::array();
  for (const std::string& operand : x.operands) {
    operands.push_back(text_of_bytes(operand));
  }
  value["operands"] = std::move(operands);
  value["line"] = text_of_bytes(x.line);
  value["target"] = x.target == NO_ADDR ? ordered_json(nullptr) : ordered_json(hex(x.target));
  value["call"] = x.call;
  return value;
}

}  // namespace

std::string database_file_text(database& db) {
  db.decode_all();
  ordered_json root{{"processor", text_of_bytes(db.processor)}};
  if (db.cursor) {
    root["cursor"] = hex(*db.cursor);
  }
  ordered_json functions = ordered_json::array();
  for (const function& f : db.functions) {
    functions.push_back(function_value(f));
  }
  root["functions"] = std::move(functions);
  ordered_json items = ordered_json::array();
  for (const region& r : db.regions) {
    for (const item& x : r.items) {
      items.push_back(item_value(x));
    }
  }
  root["items"] = std::move(items);
  // Pure ASCII: tag bytes and bytes above 127 appear as \u escapes.
  return root.dump(2, ' ', true) + "\n";
}

}  // namespace kernel
