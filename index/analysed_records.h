// The index's record of every function of the installed database, from
// the plug-in's own analysis, as `fingerprint` makes it.
#pragma once

#include <functional>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "index/indexed_records.h"

namespace indexing {

struct records_result {
  std::optional<std::vector<indexed_function>> functions;
  std::string error;  // one line when the analysis ran out of memory
};

// Called after each function with how many are done.
using records_progress = std::function<void(std::size_t done)>;

// The functions of these numbers (in address order), or every function.
records_result analyse_installed_database(std::span<const std::int32_t> numbers, const records_progress& progress);
records_result analyse_installed_database(const records_progress& progress);

}  // namespace indexing
