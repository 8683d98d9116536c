/*
 * Looks attributes up by name and cuts label text into coloured lines. The typed lookups go
 * through find, so they agree on which entry counts when a name was written twice. split_label
 * walks the text once, carrying the current colour and the bytes kept on the current line; both
 * start afresh after a line feed.
 */
#include "viewer/gdl_graph.h"

#include <algorithm>
#include <charconv>

namespace viewer {

// Searches from the back, so the last entry written is met first. The pointer leads into entries
// and holds until that list changes.
const attribute_value* attribute_list::find(const std::string& name) const {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

std::optional<std::string> attribute_list::text(const std::string& name) const {
  const attribute_value* value = find(name);
  if (value == nullptr) return std::nullopt;
  return value->text;
}

std::optional<long> attribute_list::number(const std::string& name) const {
  const attribute_value* value = find(name);
  if (value == nullptr || value->kind != value_kind::number) return std::nullopt;
  long parsed = 0;
  const char* begin = value->text.data();
  // from_chars takes no leading plus: without this step "+12" would give nullopt instead of 12.
  if (*begin == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, value->text.data() + value->text.size(), parsed);
  if (error != std::errc{}) return std::nullopt;
  (void)end;  // a fraction after the whole number is dropped
  return parsed;
}

std::optional<bool> attribute_list::yes_no(const std::string& name) const {
  const attribute_value* value = find(name);
  if (value == nullptr) return std::nullopt;
  if (value->text == "yes") return true;
  if (value->text == "no") return false;
  return std::nullopt;
}

std::string label_line::plain_text() const {
  std::string text;
  for (const text_run& run : runs) text += run.text;
  return text;
}

namespace {
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
}  // namespace

// A form feed not followed by two digits selects no colour and is dropped.
split_lines split_label(std::string_view text, std::size_t max_lines) {
  split_lines split;
  std::vector<label_line>& lines = split.lines;
  if (max_lines == 0) {
    split.left_out = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    return split;
  }
  lines.emplace_back();
  int color = DEFAULT_TEXT_COLOR;
  std::size_t line_bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      if (lines.size() == max_lines) {
        // The text after this line feed holds one line more than it has line feeds: "a\nb\nc" with
        // max_lines 2 stops at the second one and counts 1.
        split.left_out = static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.end(), '\n')) + 1;
        break;
      }
      lines.emplace_back();
      color = DEFAULT_TEXT_COLOR;
      line_bytes = 0;
    } else if (line_bytes == MAX_KEPT_LINE_BYTES) {
      // The line is full and more follows: the rest is passed over in one step, colour escapes
      // counted with it. A line of exactly the limit is not cut, since its line feed is tested for
      // first.
      const std::size_t end = std::min(text.find('\n', i), text.size());
      lines.back().cut_bytes = end - i;
      i = end - 1;  // the line feed, if any, comes next
    } else if (c == '\f') {
      if (i + 2 < text.size() && is_digit(text[i + 1]) && is_digit(text[i + 2])) {
        color = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        i += 2;
      }
    } else {
      std::vector<text_run>& runs = lines.back().runs;
      if (runs.empty() || runs.back().color != color) runs.push_back({color, ""});
      runs.back().text += c;
      ++line_bytes;
    }
  }
  return split;
}

}  // namespace viewer
