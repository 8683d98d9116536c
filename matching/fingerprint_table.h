// What the matching of two builds knows of every function of one database:
// its identity, the plug-in's two fingerprints, whom it calls, and the
// normalized texts of its blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace kernel::matching {

struct function_fingerprint {
  addr_t start = 0;
  std::string name;
  bool own_name = false;  // the file's own, not one made up from the address
  std::uint32_t code_crc = 0;
  std::string text_digest;  // 32 hexadecimal digits
  // Indexes of the functions called, in call-site order, each at its first
  // call only.
  std::vector<std::uint32_t> callees;
  // One hash per block of its normalized text, sorted; a text that several
  // blocks share is counted once per block (see block_texts.h).
  std::vector<std::uint64_t> blocks;
  // The same of both its texts, as `diff --view` pairs blocks
  // (function_texts::pairing_keys).
  std::vector<std::uint64_t> pairing_keys;
  // Another function of the same build has the same text but for its
  // numbers (see text_shape.h): its own text cannot tell it from them.
  bool has_siblings = false;
  std::uint64_t shape = 0;
  // Of the instructions' exact texts in discovery order (see exact_text.h):
  // equal when the instructions are, every number included.
  std::uint64_t exact_text = 0;
  // An import stub's import (see import_stub.h); empty for every other function.
  std::string import;
  std::int32_t instructions = 0;  // in its graph
  std::uint32_t bytes = 0;        // its end minus its start
  // For a function without a name of the file's own: the strings its
  // instructions refer to (see referenced_strings.h), where the file has them.
  std::vector<std::string> strings;
};

struct fingerprint_table {
  // Indexed like the database's functions: in address order.
  std::vector<function_fingerprint> functions;
  // Per function, the indexes of its callers in address order.
  std::vector<std::vector<std::uint32_t>> callers;
};

// Sets has_siblings from the shapes.
void mark_siblings(std::vector<function_fingerprint>& functions);

// Per function, its callers in address order (the order of `functions`).
std::vector<std::vector<std::uint32_t>> callers_of(const std::vector<function_fingerprint>& functions);

// Called after each function with how many are done of how many.
using progress_report = std::function<void(std::size_t done, std::size_t total)>;

struct table_result {
  std::optional<fingerprint_table> table;
  std::string error;  // one line when the analysis ran out of memory
};

// Analyses every function of the installed database with the plug-in's
// own analysis.
table_result fingerprint_database(const progress_report& progress);

}  // namespace kernel::matching
