/*
 * Splits bytes into well-formed UTF-8 sequences and single stray bytes, and writes them out again
 * for plain UTF-8, HTML-like labels or quoted DOT strings. The HTML and UTF-8 forms share one walk
 * over the input; the DOT form starts from the result of to_utf8, so it meets no stray bytes.
 */
#include "viewer/text_escaping.h"

#include <cstdint>

namespace viewer {
namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  // The cast matters: where char is signed, bytes from 0x80 up would compare as negative.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not well formed; this test also keeps the reads
  // below within bounds.
  if (at + length > bytes.size()) return 0;
  // Only the second byte has a range that depends on the lead: E0 80 80 fails here because 0x80 is
  // below 0xA0, while E2 82 AC passes with length 3.
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// Writes at most three bytes, so the code point must be below 0x10000; callers pass a byte's value
// or a control picture. 0xE9 becomes C3 A9.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Calls `character(code_point_or_byte, sequence)` for each character: a
// well-formed sequence, or one byte that is none (with an empty sequence).
template <typename Visit>
void for_each_character(std::string_view bytes, Visit&& visit) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = utf8_sequence_length(bytes, i);
    if (length == 0) {
      visit(static_cast<unsigned char>(bytes[i]), std::string_view{});
      ++i;
    } else {
      // The first argument is just the lead byte, even of a longer sequence, so visitors must take
      // such a character from the sequence.
      visit(static_cast<unsigned char>(bytes[i]), bytes.substr(i, length));
      i += length;
    }
  }
}

// U+2400 and on picture the control bytes; U+2421 pictures DEL.
std::uint32_t control_picture(unsigned char byte) { return byte == 0x7F ? 0x2421 : 0x2400 + byte; }

}  // namespace

std::string to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_character(bytes, [&](unsigned char first, std::string_view sequence) {
    if (sequence.empty()) append_utf8(out, first);
    else out += sequence;
  });
  return out;
}

std::string html_label_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  std::size_t column = 0;
  for_each_character(bytes, [&](unsigned char first, std::string_view sequence) {
    // Counts characters and not bytes, so a tab after multi-byte text still lines up.
    ++column;
    if (sequence.empty()) {
      // A stray 0xE9 becomes "&#233;".
      out += "&#" + std::to_string(first) + ";";
    } else if (sequence.size() > 1) {
      out += sequence;
    } else if (first == '\t') {
      out += ' ';
      // The tab itself has been counted already. After "ab" the column is 3, so one blank and then
      // five more bring it to 8.
      while (column % 8 != 0) {
        out += ' ';
        ++column;
      }
    } else if (first < 0x20 || first == 0x7F) {
      // Byte 0x01 becomes "&#9217;", which is U+2401. A line feed is pictured as well, so the
      // result stays on one line and the column never starts over.
      out += "&#" + std::to_string(control_picture(first)) + ";";
    } else {
      switch (first) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += static_cast<char>(first);
      }
    }
  });
  return out;
}

std::string dot_quoted_text(std::string_view bytes) {
  std::string out;
  // Going byte by byte is sound because the bytes of a multi-byte sequence are all 0x80 or above
  // and cannot match a quote, a backslash or a control byte.
  for (const char c : to_utf8(bytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      append_utf8(out, control_picture(byte));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace viewer
