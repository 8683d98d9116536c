#include "graph/label_conversion.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace {

constexpr std::size_t LINE_SIZE = LABEL_LINE_SIZE;
constexpr std::size_t LABEL_ROOM = LINE_SIZE - 1;

constexpr unsigned char COLOR_TAG = 1;
constexpr unsigned char SKIPPED_TAG_2 = 2;
constexpr unsigned char ESCAPE_TAG = 3;
constexpr unsigned char SKIPPED_TAG_4 = 4;
// This colour code carries eight characters of its own after it.
constexpr unsigned char LONG_COLOR_CODE = 40;
constexpr std::size_t LONG_COLOR_EXTRA = 8;
// Colour codes 1..40 select palette entries 32..71; anything else the first.
constexpr unsigned LAST_COLOR_CODE = 40;
constexpr unsigned PALETTE_OFFSET = 31;
constexpr unsigned DEFAULT_ENTRY = 32;

std::size_t line_length(const char* line) noexcept {
  return static_cast<std::size_t>(std::find(line, line + LINE_SIZE, '\0') - line);
}

// The comment goes with the blanks before it, but only when the first ';'
// follows a blank: a ';' right after anything else may be part of the text.
void cut_comment(char* line) noexcept {
  const std::size_t length = line_length(line);
  const char* semicolon = std::find(line, line + length, ';');
  if (semicolon == line + length || semicolon == line || semicolon[-1] != ' ') return;
  char* end = line + (semicolon - line);
  while (end > line && end[-1] == ' ') --end;
  *end = '\0';
}

void single_quotes(char* line) noexcept {
  char* end = line + line_length(line);
  std::replace(line, end, '"', '\'');
}

// Appends to the label, dropping what passes its room; once an escape pair
// has not fitted whole the label is over, so that no lone backslash can end
// the GDL string. The text stays NUL-terminated after every append.
class label_text {
 public:
  explicit label_text(char* label) noexcept : label_(label) { label_[0] = '\0'; }

  void append(std::string_view chars) noexcept {
    const std::size_t count = std::min(chars.size(), LABEL_ROOM - length_);
    std::copy_n(chars.data(), count, label_ + length_);
    length_ += count;
    label_[length_] = '\0';
  }

  void append_pair(char first, char second) noexcept {
    if (LABEL_ROOM - length_ < 2) {
      over_ = true;
      return;
    }
    const char pair[] = {first, second};
    append({pair, sizeof pair});
  }

  [[nodiscard]] bool over() const noexcept { return over_ || length_ == LABEL_ROOM; }

 private:
  char* label_;
  std::size_t length_ = 0;
  bool over_ = false;
};

// Reads the line byte by byte; past its buffer it reads as its end.
class line_reader {
 public:
  explicit line_reader(const char* line) noexcept : line_(line) {}

  unsigned char next() noexcept {
    return position_ < LINE_SIZE ? static_cast<unsigned char>(line_[position_++]) : 0;
  }

  // Passes over `count` bytes; false when the line ends among them.
  bool skip(std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
      if (next() == 0) return false;
    }
    return true;
  }

 private:
  const char* line_;
  std::size_t position_ = 0;
};

void append_color_escape(label_text& label, unsigned char code) noexcept {
  const unsigned entry = (code >= 1 && code <= LAST_COLOR_CODE) ? code + PALETTE_OFFSET : DEFAULT_ENTRY;
  const char escape[] = {'\f', static_cast<char>('0' + entry / 10), static_cast<char>('0' + entry % 10)};
  label.append({escape, sizeof escape});
}

void append_escaped_byte(label_text& label, unsigned char byte) noexcept {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  const char spelled[] = {'0', 'x', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0x0F]};
  label.append({spelled, sizeof spelled});
}

// The byte after a tag belongs to it even when it is the line's end, and
// then the label ends there too.
void translate(const char* line, label_text& label) noexcept {
  line_reader reader(line);
  while (!label.over()) {
    const unsigned char byte = reader.next();
    switch (byte) {
      case 0:
        return;
      case COLOR_TAG: {
        const unsigned char code = reader.next();
        append_color_escape(label, code);
        if (code == 0) return;
        if (code == LONG_COLOR_CODE && !reader.skip(LONG_COLOR_EXTRA)) return;
        break;
      }
      case SKIPPED_TAG_2:
      case SKIPPED_TAG_4:
        if (reader.next() == 0) return;
        break;
      case ESCAPE_TAG: {
        const unsigned char escaped = reader.next();
        append_escaped_byte(label, escaped);
        if (escaped == 0) return;
        break;
      }
      // A GDL label is a C-style string.
      case '\\':
        label.append_pair('\\', '\\');
        break;
      case '"':
        label.append_pair('\\', '"');
        break;
      default: {
        const char ordinary = static_cast<char>(byte);
        label.append({&ordinary, 1});
      }
    }
  }
}

}  // namespace

void convert_label(char* line, bool strip_comments, char* label) noexcept {
  if (strip_comments) {
    cut_comment(line);
  } else {
    single_quotes(line);
  }
  label_text text(label);
  translate(line, text);
}
