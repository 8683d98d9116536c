// What the index records of a file before anything loads it: its SHA-256,
// size, format and machine, from its bytes.
#pragma once

#include <optional>
#include <string>

#include "index/indexed_records.h"

namespace indexing {

// The file's record (path as given); nullopt with `error` set when the
// file cannot be read.
std::optional<indexed_file> identify_file(const std::string& path, std::string& error);

}  // namespace indexing
