// Names the host makes up for locations ("sub_401000", "dword_40a010").
// They change whenever the code moves, so an operand that begins with one
// says nothing about the instruction and stays out of its normalized text.
#pragma once

#include <array>
#include <string_view>

// Tested in this order, each over its full length. "offset" has no
// separator: every operand that begins with those letters is left out.
inline constexpr std::array<std::string_view, 17> LOCATION_NAME_PREFIXES = {
    "sub_",  "unk_",  "loc_",   "off_",   "seg_",   "asc_",   "flt_",   "dbl_",    "byte_",
    "word_", "stru_", "algn_",  "dword_", "qword_", "tbyte_", "offset", "locret_",
};
