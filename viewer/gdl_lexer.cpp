/*
 * Cuts GDL text into tokens, one for each call of next. It skips blanks and comments, notes the
 * position, and lets the first character choose the reader for a string, number or name. The
 * readers share one offset and one position, which only advance moves, so that line and column
 * stay in step with the text. The hard part is strings: string_may_end_at looks ahead from a
 * quote, without consuming anything, to tell a closing quote from one that is text.
 */
#include "viewer/gdl_lexer.h"

namespace viewer {
namespace {

constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_name_start(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// Attribute names such as "foldnode.color" hold dots.
constexpr bool is_name_char(char c) noexcept { return is_name_start(c) || is_digit(c) || c == '.'; }

constexpr char FORM_FEED = '\f';

}  // namespace

std::string_view describe(token_kind kind) {
  switch (kind) {
    case token_kind::identifier: return "a name";
    case token_kind::number: return "a number";
    case token_kind::string: return "a string";
    case token_kind::open_brace: return "\"{\"";
    case token_kind::close_brace: return "\"}\"";
    case token_kind::colon: return "\":\"";
    case token_kind::end: return "the end of the file";
    case token_kind::error: return "an error";
  }
  return "a token";
}

std::string describe(const token& t) {
  if (t.kind == token_kind::identifier) return "\"" + t.text + "\"";
  if (t.kind == token_kind::number) return "the number " + t.text;
  return std::string(describe(t.kind));
}

// Past the end this gives a zero byte, which is no digit and no name character, so the loops over
// those stop there. A zero byte in the input looks the same, which is why the end itself is tested
// by offset.
char gdl_lexer::peek(std::size_t ahead) const {
  return offset_ + ahead < input_.size() ? input_[offset_ + ahead] : '\0';
}

// Stops at the end of the input whatever the count. Columns count bytes, and a tab is one column.
void gdl_lexer::advance(std::size_t count) {
  for (; count > 0 && offset_ < input_.size(); --count, ++offset_) {
    if (input_[offset_] == '\n') {
      ++position_.line;
      position_.column = 1;
    } else {
      ++position_.column;
    }
  }
}

bool gdl_lexer::skip_space(source_position& unterminated) {
  while (offset_ < input_.size()) {
    const char c = peek();
    if (is_blank(c)) {
      advance();
    } else if (c == '/' && peek(1) == '/') {
      while (offset_ < input_.size() && peek() != '\n') advance();
    } else if (c == '/' && peek(1) == '*') {
      // Kept from before the opening mark, so that the error points to where the comment begins
      // and not to the end of the file.
      unterminated = position_;
      advance(2);
      while (offset_ < input_.size() && !(peek() == '*' && peek(1) == '/')) advance();
      if (offset_ >= input_.size()) return false;
      advance(2);
    } else {
      break;
    }
  }
  return true;
}

token gdl_lexer::next() {
  source_position comment_start;
  if (!skip_space(comment_start)) {
    return {token_kind::error, "a comment that does not end (\"*/\" expected)", comment_start};
  }
  // Taken after the blanks, so a token's position is its own first character.
  const source_position start = position_;
  if (offset_ >= input_.size()) return {token_kind::end, "", start};
  const char c = peek();
  switch (c) {
    case '{': advance(); return {token_kind::open_brace, "{", start};
    case '}': advance(); return {token_kind::close_brace, "}", start};
    case ':': advance(); return {token_kind::colon, ":", start};
    case '"': return read_string(start);
    default: break;
  }
  // A sign or dot begins a number only with a digit behind it: "-5", ".5" and "-.5" do, a lone "-"
  // falls through to the error below.
  if (is_digit(c) || ((c == '-' || c == '+' || c == '.') && (is_digit(peek(1)) || (peek(1) == '.' && is_digit(peek(2)))))) {
    return read_number(start);
  }
  if (is_name_start(c)) return read_identifier(start);
  // Where char is signed, a byte above 0x7f would be negative and index outside the digits; as
  // unsigned, 0xe9 gives 14 and 9.
  const auto byte = static_cast<unsigned char>(c);
  const char* hex = "0123456789abcdef";
  return {token_kind::error, std::string("the byte 0x") + hex[byte >> 4] + hex[byte & 15] + " where a name, number, string, \"{\", \"}\" or \":\" is expected", start};
}

// Keeps the text as written, sign and fraction included; turning it into a value is left to
// whoever uses the token.
token gdl_lexer::read_number(source_position start) {
  const std::size_t begin = offset_;
  if (peek() == '-' || peek() == '+') advance();
  while (is_digit(peek())) advance();
  if (peek() == '.') {
    advance();
    while (is_digit(peek())) advance();
  }
  return {token_kind::number, std::string(input_.substr(begin, offset_ - begin)), start};
}

token gdl_lexer::read_identifier(source_position start) {
  const std::size_t begin = offset_;
  while (is_name_char(peek())) advance();
  return {token_kind::identifier, std::string(input_.substr(begin, offset_ - begin)), start};
}

// A graph file may carry a disassembler's bytes unchanged inside its label
// strings, quotes and backslashes included. A quote therefore ends a string
// only where a string can end: before an attribute's name, colon and value, a
// closing brace, or the end of the file. Anywhere else it is text.
bool gdl_lexer::string_may_end_at(std::size_t quote) const {
  // In "say "hi" now" before a closing brace, the quote before hi is followed by a name but then
  // by a quote, not a colon, so it is text. The one after hi meets now and again no colon. Only
  // the last quote meets the brace and ends the string.
  std::size_t i = quote + 1;
  while (i < input_.size() && is_blank(input_[i])) ++i;
  if (i >= input_.size() || input_[i] == '}') return true;
  // A comment may follow a finished string, so its opening mark counts as an end too.
  if (input_[i] == '/' && i + 1 < input_.size() && (input_[i + 1] == '/' || input_[i + 1] == '*')) return true;
  if (!is_name_start(input_[i])) return false;
  while (i < input_.size() && is_name_char(input_[i])) ++i;
  while (i < input_.size() && is_blank(input_[i])) ++i;
  // "colorentry 5:" and "infoname 1:" carry a number between name and colon.
  while (i < input_.size() && is_digit(input_[i])) ++i;
  while (i < input_.size() && is_blank(input_[i])) ++i;
  if (i >= input_.size() || input_[i] != ':') return false;
  // ... and a value after the colon ("C:\\" in a comment is no attribute).
  ++i;
  while (i < input_.size() && is_blank(input_[i])) ++i;
  if (i >= input_.size()) return false;
  const char c = input_[i];
  return c == '"' || c == '{' || c == '-' || c == '+' || c == '.' || is_digit(c) || is_name_start(c);
}

token gdl_lexer::read_string(source_position start) {
  // From here on advance also counts line feeds inside the string, so the positions of later
  // tokens stay right.
  advance();  // the opening quote
  std::string text;
  while (offset_ < input_.size()) {
    const char c = peek();
    if (c == '"') {
      if (string_may_end_at(offset_)) {
        advance();
        return {token_kind::string, std::move(text), start};
      }
      text += c;
      advance();
    } else if (c == '\\' && offset_ + 1 < input_.size()) {
      const char escaped = peek(1);
      // Must be tested before the plain escapes. In "C:\" before a closing brace the backslash is
      // kept as text and only it is consumed; the next turn of the loop meets the quote and ends
      // the string.
      if (escaped == '"' && string_may_end_at(offset_ + 1)) {
        text += '\\';  // a backslash at the end of the text, not an escape
        advance();
      } else if (escaped == '"' || escaped == '\\') {
        // Both characters go at once, so the second of two backslashes cannot escape a quote after
        // it.
        text += escaped;
        advance(2);
      } else if (escaped == 'n') {
        text += '\n';
        advance(2);
      } else if (escaped == 'f') {
        text += FORM_FEED;  // a colour escape, as a form feed byte would be
        advance(2);
      } else {
        text += c;  // no escape: the backslash is text
        advance();
      }
    } else {
      text += c;
      advance();
    }
  }
  // Reported at the opening quote, since the scan has run to the end of the input by now.
  return {token_kind::error, "a string that does not end (a closing \" expected)", start};
}

}  // namespace viewer
