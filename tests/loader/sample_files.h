// The bundled samples, their stripped copies and nm's listing of their
// symbols, as the build leaves them for these tests. Without a sample PE
// (tests/support/sample_pe.h) its paths are empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "kernel/database.h"
#include "tests/support/sample_pe.h"

namespace test {

inline const std::string sample_elf = QTRELL_SAMPLE_ELF;
inline const std::string stripped_pe = have_sample_pe ? QTRELL_BINARY_TEST_FILES "/stripped.exe" : "";
inline const std::string stripped_elf = QTRELL_BINARY_TEST_FILES "/stripped.elf";

struct listed_symbol {
  addr_t address = 0;
  std::uint32_t size = 0;  // 0 where nm gives none
  char type = '?';
};

// nm's listing of a sample's defined symbols, by name.
std::map<std::string, listed_symbol> nm_listing(const std::string& sample);
// The same of any file nm listed, from its listing.
std::map<std::string, listed_symbol> nm_listing_in(const std::string& listing_path);

// Loads a binary or fails the test.
kernel::database load_or_fail(const std::string& path);

// The database's function of that name, or null.
const kernel::function* function_named(const kernel::database& db, const std::string& name);

// An item's text without its colour tags.
std::string plain(std::string_view tagged);

}  // namespace test
