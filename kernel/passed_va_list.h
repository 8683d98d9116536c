// Reading a va_list that the plug-in passed by value through the variadic
// dispatcher.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>

namespace kernel {

// What a va_list becomes when passed as an argument. On i386 and Windows it
// is a char* and stays one; on x86-64 System V it is an array type that
// decays to a pointer to its first element, so it must be read back as that
// pointer type: va_arg(ap, passed_va_list).
using passed_va_list = std::decay_t<va_list>;

// The printf-style text of format and its arguments; args is left unread.
std::string format_text(const char* format, passed_va_list args);

}  // namespace kernel
