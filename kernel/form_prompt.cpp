/*
 * Asks on the output stream for each radio and number field in turn, showing its choices and
 * current value, and records valid input in the answers. An invalid line is explained and the same
 * field asked again.
 */
#include "kernel/form_prompt.h"

#include <istream>
#include <ostream>
#include <string>

#include "common/trimmed.h"

namespace kernel {
namespace {

// False at the end of input.
bool ask(const form_field& field, std::size_t index, form_answers& answers, std::istream& in,
         std::ostream& out) {
  while (true) {
    out << field.label << " (" << choices_of(field) << ") [" << shown_value(field, answers.values[index])
        << "]: " << std::flush;
    std::string line;
    if (!std::getline(in, line)) {
      out << '\n';
      return false;
    }
    // An empty or blank line keeps the shown value and leaves the field unmarked, so it is not
    // written back.
    const std::string_view answer = trimmed(line);
    if (answer.empty()) {
      return true;
    }
    if (const std::optional<std::int32_t> value = answer_value(field, answer)) {
      answers.answer(index, *value);
      return true;
    }
    out << "  \"" << answer << "\" is not " << (field.kind == field_kind::radio ? "one of: " : "")
        << choices_of(field) << '\n';
  }
}

}  // namespace

void prompt_form(std::span<const form_field> fields, form_answers& answers, std::istream& in,
                 std::ostream& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // End of input stops the questions; answers already given stay recorded.
    if (fields[i].kind != field_kind::other && !ask(fields[i], i, answers, in, out)) {
      return;
    }
  }
}

}  // namespace kernel
