/*
 * Gives typed access to attributes and breaks label text into coloured runs. The getters all go
 * through find, so they agree on which of several entries counts, and they answer nullopt when the
 * value is absent or does not fit. split_label stands apart and expects text whose escapes are
 * already resolved.
 */
#include "viewer/gdl_graph.h"

#include <charconv>

namespace viewer {

const attribute_value* attribute_list::find(const std::string& name) const {
  // Searched from the back, so the last entry of a name is met first.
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
  // from_chars accepts a minus sign but no plus. "+12.5" gives 12.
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
std::vector<label_line> split_label(std::string_view text) {
  // One line exists from the start, so empty text gives one line with no runs.
  std::vector<label_line> lines(1);
  int color = DEFAULT_TEXT_COLOR;
  auto append = [&](char c) {
    std::vector<text_run>& runs = lines.back().runs;
    // A run is opened only when a character arrives in another colour, so an escape with no text
    // after it leaves no empty run.
    if (runs.empty() || runs.back().color != color) runs.push_back({color, ""});
    runs.back().text += c;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      lines.emplace_back();
      color = DEFAULT_TEXT_COLOR;
    } else if (c == '\f') {
      // Both digits must be there: a form feed and "05cd" put "cd" in colour 5.
      if (i + 2 < text.size() && is_digit(text[i + 1]) && is_digit(text[i + 2])) {
        color = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        i += 2;
      }
    } else {
      append(c);
    }
  }
  return lines;
}

}  // namespace viewer
