// Turns the host's tagged disassembly line of one instruction into the text
// of a GDL node label: colour tags become GDL colour escapes, other tags go,
// escaped bytes are spelled in hexadecimal, and the result is safe inside a
// GDL string.
#pragma once

inline constexpr int LABEL_LINE_SIZE = 1024;

// `line` is the host's 1024-byte line buffer; it is changed in place (its
// comment cut when `strip_comments` is on, its double quotes made single
// otherwise). `label` receives at most 1023 characters and a NUL.
void convert_label(char* line, bool strip_comments, char* label) noexcept;
