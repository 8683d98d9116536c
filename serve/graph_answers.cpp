/*
 * Turns the pairs of a query string into a checked set of answers, then gives that set as a cache
 * key and as the settings for the plug-in. One table says which parameters exist, their form
 * labels and the values they take. parse_answers stops at the first bad pair with a one-line error
 * and no answers; an empty list is valid and leaves every field unset.
 */
#include "serve/graph_answers.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace server {
namespace {

struct answer_field {
  std::string_view parameter;
  std::string_view form_label;
  std::vector<std::string_view> choices;  // none: a number
};

const std::array<answer_field, 7>& fields() {
  static const std::array<answer_field, 7> known = {{
      {"edge", "Edge Type", {"manhattan", "splines"}},
      {"layout", "Layout Algorithm", {"minbackward", "mindepthslow", "maxdepthslow"}},
      {"finetune", "Enable Finetuning", {"yes", "no"}},
      {"strip", "Strip Comments", {"yes", "no"}},
      {"downfactor", "Layout Downfactor", {}},
      {"xlspace", "X-Line Space", {}},
      {"xspace", "X-Node Space", {}},
  }};
  return known;
}

// The spacings a layout can use: a few decimal digits.
bool is_spacing(std::string_view value) {
  // "0" and "0040" pass; "", "-5" and "12345" do not. The text is kept as typed, so "40" and "040"
  // make different keys.
  return !value.empty() && value.size() <= 4 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const answer_field* field_named(std::string_view parameter) {
  for (const answer_field& field : fields()) {
    if (field.parameter == parameter) return &field;
  }
  return nullptr;
}

// Only the first bytes of what a client sent go back into a message.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 40)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return out;
}

}  // namespace

std::string graph_answers::key() const {
  std::string key;
  // The map iterates by name, so strip=yes before edge=splines still gives
  // "edge=splines&strip=yes&". force_layout is left out: it does not change the plug-in's graph,
  // and graph_store tells forced pictures apart itself.
  for (const auto& [parameter, value] : values) key.append(parameter).append("=").append(value).append("&");
  return key;
}

std::vector<kernel::form_setting> graph_answers::settings() const {
  std::vector<kernel::form_setting> settings;
  for (const auto& [parameter, value] : values) {
    // The lookup is dereferenced unchecked, so each name in values must be in the table, as
    // parse_answers ensures.
    settings.push_back({std::string(field_named(parameter)->form_label), value});
  }
  return settings;
}

parsed_answers parse_answers(const std::vector<std::pair<std::string, std::string>>& parameters) {
  graph_answers answers;
  bool force_seen = false;
  for (const auto& [parameter, value] : parameters) {
    if (parameter == "force") {
      if (force_seen || (value != "yes" && value != "no")) return {std::nullopt, "force must be given once, yes or no"};
      force_seen = true;
      answers.force_layout = value == "yes";
      continue;
    }
    const answer_field* field = field_named(parameter);
    if (!field) return {std::nullopt, "unknown parameter \"" + shown(parameter) + "\""};
    // The name has matched the table by now, so it needs no shown().
    if (answers.values.count(parameter) != 0) return {std::nullopt, "parameter " + parameter + " given twice"};
    const bool valid = field->choices.empty()
                           ? is_spacing(value)
                           : std::find(field->choices.begin(), field->choices.end(), value) != field->choices.end();
    if (!valid) return {std::nullopt, "parameter " + parameter + " cannot be \"" + shown(value) + "\""};
    answers.values.emplace(parameter, value);
  }
  return {answers, ""};
}

}  // namespace server
