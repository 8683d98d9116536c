// The host's forms: the form text in the host's form language, answered from
// the user interface's settings.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kernel/host_state.h"
#include "kernel/passed_va_list.h"

namespace kernel {

// Answers form, whose fields' answer pointers are in answers (one per field,
// in the order of the text): 1 when accepted, 0 when cancelled. A setting
// the form cannot take leaves error set to one line saying so, and cancels.
std::intptr_t answer_form(std::string_view form, std::span<void* const> answers,
                          const ui_settings& ui, std::istream& in, std::ostream& out,
                          std::optional<std::string>& error);

// The dispatcher's ui_form over the host's state and the terminal.
std::intptr_t show_form(const char* form, passed_va_list answers);

}  // namespace kernel
