// The tokens of GDL: names, numbers, strings and the marks { } :, with
// comments and blanks between them.
#pragma once

#include <string>
#include <string_view>

#include "viewer/gdl_graph.h"

namespace viewer {

enum class token_kind { identifier, number, string, open_brace, close_brace, colon, end, error };

struct token {
  token_kind kind = token_kind::end;
  std::string text;  // a string's contents with escapes resolved; the error's description
  source_position position;
};

// What a token kind is called in an error message ("a string").
std::string_view describe(token_kind kind);
// A token as an error message names it: its kind and, for names, its text.
std::string describe(const token& t);

class gdl_lexer {
 public:
  explicit gdl_lexer(std::string_view input) : input_(input) {}

  // The next token; an error token when the input cannot be read on (an
  // unterminated string or comment, a byte that begins no token).
  token next();

 private:
  [[nodiscard]] char peek(std::size_t ahead = 0) const;
  void advance(std::size_t count = 1);
  // Blanks and comments; false when a comment does not end.
  bool skip_space(source_position& unterminated);
  token read_string(source_position start);
  token read_number(source_position start);
  token read_identifier(source_position start);
  [[nodiscard]] bool string_may_end_at(std::size_t quote) const;

  std::string_view input_;
  std::size_t offset_ = 0;
  source_position position_;
};

}  // namespace viewer
