// Asking a user for a form's answers on the terminal.
#pragma once

#include <iosfwd>
#include <span>

#include "kernel/form_answers.h"

namespace kernel {

// Asks for each field that the host can answer, showing its choices and the
// value it holds. Enter keeps that value, an answer the field cannot take
// asks again, and the end of input keeps it for every field left.
void prompt_form(std::span<const form_field> fields, form_answers& answers, std::istream& in,
                 std::ostream& out);

}  // namespace kernel
