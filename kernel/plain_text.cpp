/*
 * Walks the line once, i standing at a tag or a plain byte at each turn. A tag cut short by the
 * end stops the walk, and the text gathered so far is returned.
 */
#include "kernel/plain_text.h"

#include "host/ascii_case.h"

namespace kernel {
namespace {

constexpr char TAG_COLOR_ON = 1;
constexpr char TAG_COLOR_OFF = 2;
constexpr char TAG_ESCAPE = 3;
constexpr char TAG_INVISIBLE = 4;
// A colour code that carries an address: eight more bytes follow it.
constexpr char COLOR_ADDRESS = 40;
constexpr std::size_t ADDRESS_LENGTH = 8;

}  // namespace

std::string plain_text(std::string_view tagged) {
  std::string plain;
  plain.reserve(tagged.size());
  std::size_t i = 0;
  while (i < tagged.size()) {
    const char c = tagged[i];
    const std::size_t left = tagged.size() - i - 1;  // bytes after this one
    if (c == TAG_COLOR_ON) {
      if (left < 1) {
        break;
      }
      const bool address = tagged[i + 1] == COLOR_ADDRESS;
      // Tag, code and address take 1 + 1 + 8 = 10 bytes, so nine must follow the tag.
      if (address && left < 1 + ADDRESS_LENGTH) {
        break;
      }
      i += 2 + (address ? ADDRESS_LENGTH : 0);
    } else if (c == TAG_COLOR_OFF || c == TAG_INVISIBLE) {
      if (left < 1) {
        break;
      }
      i += 2;
    } else if (c == TAG_ESCAPE) {
      if (left < 1) {
        break;
      }
      // i passes both bytes, so a quoted byte with a tag's value is not read as one.
      plain += tagged[i + 1];
      i += 2;
    } else {
      plain += ascii_lower(c);
      ++i;
    }
  }
  return plain;
}

}  // namespace kernel
