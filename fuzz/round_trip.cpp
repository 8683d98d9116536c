/*
 * Checks that a database survives being written as text and loaded again, once starting from
 * database text and once from a binary. Both checks work through the one installed database: the
 * input is parsed, graphed while installed, written out and reparsed, and the first mismatch comes
 * back as text. Input that does not parse at all is no fault, but a refusal of the text written
 * from it is.
 */
#include "fuzz/round_trip.h"

#include <cstdio>
#include <cstdlib>

#include "fuzz/database_difference.h"
#include "fuzz/fingerprints.h"
#include "fuzz/graph_every_function.h"
#include "loader/binary_loader.h"
#include "loader/function_ends.h"
#include "kernel/database_file.h"

namespace fuzz {
namespace {

// Drops the loaded database when the round trip ends, however it ends.
struct installed_database_reset {
  installed_database_reset() = default;
  // A copy's destructor would drop the database while the round trip still uses it.
  installed_database_reset(const installed_database_reset&) = delete;
  installed_database_reset& operator=(const installed_database_reset&) = delete;
  ~installed_database_reset() { kernel::install_database(kernel::database{}); }
};

// Where two texts first differ, as a byte offset.
std::string first_different_byte(std::string_view a, std::string_view b) {
  // When one text is a prefix of the other this gives the shorter length: "ab" against "abc" gives
  // 2.
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return std::to_string(at);
}

}  // namespace

std::optional<std::string> database_file_round_trip(std::string_view text) {
  kernel::loaded_database loaded = kernel::parse_database_file(text, "input");
  if (!loaded) return std::nullopt;
  // Copied before the move below, so that the comparison has the database as first parsed, not as
  // graphing left it.
  kernel::database original = *loaded.db;
  // Declared before anything is installed, so that an exception while graphing drops the database
  // too.
  const installed_database_reset reset;
  kernel::host_state& host = graph_every_function(std::move(*loaded.db));
  const std::string written = kernel::database_file_text(host.db);

  kernel::loaded_database reloaded = kernel::parse_database_file(written, "written");
  if (!reloaded) return "the written file does not load: " + reloaded.error;
  if (auto difference = database_difference(original, *reloaded.db)) {
    return "the written file loads as another database: " + *difference;
  }
  const std::string rewritten = kernel::database_file_text(*reloaded.db);
  if (rewritten != written) {
    return "writing the loaded file again gives another text, from byte " +
           first_different_byte(written, rewritten);
  }
  return std::nullopt;
}

std::optional<std::string> binary_export_round_trip(std::string_view bytes) {
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "input", {});
  if (!loaded) return std::nullopt;
  const installed_database_reset reset;
  kernel::host_state& host = graph_every_function(std::move(*loaded.db));
  // As `qtrell fingerprint` prints them for the binary: before the ends settle.
  const std::vector<fingerprint> from_binary = fingerprints_of_every_function();
  // Changes host.db, so both the export and the comparison below see the settled ends.
  kernel::binary::settle_function_ends(host.db);
  const std::string exported = kernel::database_file_text(host.db);

  kernel::loaded_database reloaded = kernel::parse_database_file(exported, "export");
  if (!reloaded) return "the export does not load: " + reloaded.error;
  if (auto difference = database_difference(host.db, *reloaded.db)) {
    return "the export loads as another database: " + *difference;
  }
  // Replaces the installed database, so the comparison with host.db has to come first.
  kernel::install_database(std::move(*reloaded.db), host.ui);
  if (auto difference = fingerprints_difference(from_binary, fingerprints_of_every_function())) {
    return "the export has other fingerprints than the binary: " + *difference;
  }
  return std::nullopt;
}

void abort_on_fault(std::string_view target, std::string_view fault) {
  // A string_view need not end in NUL, hence the explicit lengths.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(),
               static_cast<int>(fault.size()), fault.data());
  std::abort();
}

}  // namespace fuzz
