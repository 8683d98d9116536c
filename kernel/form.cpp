/*
 * Answers a form in one pass: the text is parsed into fields, the variables' present values are
 * read, settings and then perhaps the user change them, and only an accepted form is written back.
 * The order of the fields ties the steps together, as field i belongs to answer pointer i.
 */
#include "kernel/form.h"

#include <iostream>
#include <vector>

#include "kernel/form_answers.h"
#include "kernel/form_fields.h"
#include "kernel/form_prompt.h"

namespace kernel {

std::intptr_t answer_form(std::string_view form, std::span<void* const> answers,
                          const ui_settings& ui, std::istream& in, std::ostream& out,
                          std::optional<std::string>& error) {
  const std::vector<form_field> fields = read_form_fields(form);
  if (answers.size() < fields.size()) {
    error = "the form has more fields than answers";
    return 0;
  }
  form_answers values = form_answers::read(fields, answers);
  // A setting the form cannot take is the user's mistake however the form
  // is answered, so it is found first.
  error = values.apply(fields, ui.settings);
  if (error || ui.mode == form_mode::cancel) {
    return 0;
  }
  if (ui.mode == form_mode::interactive) {
    prompt_form(fields, values, in, out);
  }
  values.write(fields, answers);
  return 1;
}

std::intptr_t show_form(const char* form, passed_va_list answers) {
  host_state& state = host();
  ++state.forms_shown;
  const std::string_view text = form != nullptr ? form : "";
  // The argument list carries no count, so the form text is parsed first to learn how many
  // pointers to take.
  std::vector<void*> pointers(read_form_fields(text).size());
  for (void*& pointer : pointers) {
    pointer = va_arg(answers, void*);
  }
  return answer_form(text, pointers, state.ui, std::cin, std::cerr, state.form_error);
}

}  // namespace kernel
