/*
 * Turns colour names and numbers into RGB values, and RGB values into hex text. A name is only an
 * index: resolve_color finds its position in the default map and hands that to palette_color, the
 * route a number takes too, so a graph's own palette entry overrides both spellings alike.
 */
#include "viewer/gdl_colors.h"

#include <array>
#include <charconv>

namespace viewer {
namespace {

// An entry's place in the map is its palette number, so moving one would renumber the colours.
struct named_color {
  std::string_view name;
  rgb color;
};

// Numbers 0 to 31, in the language's order.
constexpr std::array<named_color, 32> DEFAULT_MAP{{
    {"white", {255, 255, 255}},      {"blue", {0, 0, 255}},          {"red", {255, 0, 0}},
    {"green", {0, 255, 0}},          {"yellow", {255, 255, 0}},      {"magenta", {255, 0, 255}},
    {"cyan", {0, 255, 255}},         {"darkgrey", {85, 85, 85}},     {"darkblue", {0, 0, 128}},
    {"darkred", {128, 0, 0}},        {"darkgreen", {0, 128, 0}},     {"darkyellow", {128, 128, 0}},
    {"darkmagenta", {128, 0, 128}},  {"darkcyan", {0, 128, 128}},    {"gold", {255, 215, 0}},
    {"lightgrey", {170, 170, 170}},  {"lightblue", {128, 128, 255}}, {"lightred", {255, 128, 128}},
    {"lightgreen", {128, 255, 128}}, {"lightyellow", {255, 255, 128}}, {"lightmagenta", {255, 128, 255}},
    {"lightcyan", {128, 255, 255}},  {"lilac", {238, 130, 238}},     {"turquoise", {64, 224, 208}},
    {"aquamarine", {127, 255, 212}}, {"khaki", {240, 230, 140}},     {"purple", {160, 32, 240}},
    {"yellowgreen", {154, 205, 50}}, {"pink", {255, 192, 203}},      {"orange", {255, 165, 0}},
    {"orchid", {218, 112, 214}},     {"black", {0, 0, 0}},
}};

}  // namespace

std::optional<rgb> palette_color(int number, const std::map<int, rgb>& palette) {
  if (const auto entry = palette.find(number); entry != palette.end()) return entry->second;
  if (number >= 0 && number < static_cast<int>(DEFAULT_MAP.size())) return DEFAULT_MAP[static_cast<std::size_t>(number)].color;
  return std::nullopt;
}

std::optional<rgb> resolve_color(std::string_view value, const std::map<int, rgb>& palette) {
  int number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole text must be a number: "12" is looked up as 12, while "12x" goes on to the names and
  // ends as nullopt.
  if (error == std::errc{} && end == value.data() + value.size()) return palette_color(number, palette);
  for (std::size_t i = 0; i < DEFAULT_MAP.size(); ++i) {
    // With a palette entry for 2, "red" gives that entry and not 255, 0, 0.
    if (DEFAULT_MAP[i].name == value) return palette_color(static_cast<int>(i), palette);
  }
  return std::nullopt;
}

std::string hex(rgb color) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t component : {color.red, color.green, color.blue}) {
    // The high four bits come first: 240 is 15 and 0, hence "f0", and khaki comes out as
    // "#f0e68c".
    text += digits[component >> 4];
    text += digits[component & 15];
  }
  return text;
}

}  // namespace viewer
