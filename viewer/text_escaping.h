// Label text is the analysed binary's bytes: any byte can stand in it. These
// make it safe for what reads it next, so that no byte can change the
// structure of a picture, its markup or a data file.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

// Valid UTF-8: each well-formed UTF-8 sequence is kept, every other byte is
// taken as the Latin-1 character of its value.
std::string to_utf8(std::string_view bytes);

// Text for a Graphviz HTML-like label: the markup characters and quotes as
// entities, bytes that are no UTF-8 as numeric entities, control bytes as
// their visible Unicode pictures, and a tab as blanks up to the next column
// that is a multiple of eight.
std::string html_label_text(std::string_view bytes);

// The inside of a double-quoted DOT string.
std::string dot_quoted_text(std::string_view bytes);

}  // namespace viewer
