/*
 * Gives the loader tests their reference data and their way into loaded images. An nm listing
 * becomes a map from symbol name to address, size and type, which tests compare with the functions
 * of a database that load_or_fail has filled.
 */
#include "tests/loader/sample_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "loader/binary_loader.h"
#include "tests/support/test_host.h"

namespace test {

std::map<std::string, listed_symbol> nm_listing(const std::string& sample) {
  return nm_listing_in(std::string(QTRELL_BINARY_TEST_FILES) + "/" +
                       (sample == sample_pe ? "sample.exe.nm" : "sample.elf.nm"));
}

std::map<std::string, listed_symbol> nm_listing_in(const std::string& listing_path) {
  std::istringstream lines(read_file(listing_path));
  std::map<std::string, listed_symbol> symbols;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string address, second, third, fourth;
    words >> address >> second >> third >> fourth;
    listed_symbol symbol;
    symbol.address = static_cast<addr_t>(std::stoull(address, nullptr, 16));
    // A line such as "00401000 T _main" has three words, so fourth stays empty and the size keeps
    // its 0. A repeated name keeps its last line, and a line that doesn't begin with a hex number
    // makes stoull throw.
    if (fourth.empty()) {  // address type name
      symbol.type = second.empty() ? '?' : second[0];
      symbols[third] = symbol;
    } else {  // address size type name
      symbol.size = static_cast<std::uint32_t>(std::stoull(second, nullptr, 16));
      symbol.type = third.empty() ? '?' : third[0];
      symbols[fourth] = symbol;
    }
  }
  return symbols;
}

kernel::database load_or_fail(const std::string& path) {
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary(path, {});
  EXPECT_TRUE(loaded) << loaded.error;
  // EXPECT_TRUE doesn't stop the test, so after a failed load the caller goes on with an empty
  // database.
  return loaded ? std::move(*loaded.db) : kernel::database{};
}

const kernel::function* function_named(const kernel::database& db, const std::string& name) {
  const auto found = std::find_if(db.functions.begin(), db.functions.end(),
                                  [&](const kernel::function& f) { return f.name == name; });
  // Points into db.functions, so it holds only until that vector changes.
  return found == db.functions.end() ? nullptr : &*found;
}

std::string plain(std::string_view tagged) {
  std::string text;
  for (std::size_t i = 0; i < tagged.size(); ++i) {
    const char c = tagged[i];
    if (c == '\x01' && i + 1 < tagged.size()) {
      // Skips the tag byte and, after 0x28, eight digits more: from i = 0 it moves to 9, and the
      // loop goes on at 10.
      i += tagged[i + 1] == '\x28' ? 9u : 1u;  // the address tag carries eight digits
    } else if (c == '\x02') {
      ++i;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace test
