// The fuzz targets' round trips hold for the files the project ships: what
// the fuzzers report as a fault is one, not a difference the comparison
// makes up. The fingerprints they compare are those `qtrell fingerprint`
// prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fingerprints.h"
#include "fuzz/round_trip.h"
#include "loader/binary_loader.h"
#include "kernel/database_file.h"
#include "tests/cli/run_qtrell.h"
#include "tests/support/sample_pe.h"
#include "tests/support/test_host.h"

namespace {

// Puts the project's own database files and sample binaries through the fuzz targets' round trips,
// which return nullopt when nothing differs and a description otherwise. The fingerprints that the
// fuzz code computes in this process are also compared with the output of the qtrell command run
// on the same file. The last test needs no files: it builds fingerprints by hand and pins how a
// difference is described.
const std::string source_dir = QTRELL_SOURCE_DIR;

// Shared by the export and the fingerprint test, so a path added here is checked by both.
std::vector<std::string> binaries() {
  return test::built({test::sample_pe, QTRELL_SAMPLE_ELF, source_dir + "/tests/data/loader/imports32.exe",
                      source_dir + "/tests/data/loader/imports64.exe"});
}

// The database files of the tests and the examples that load.
std::vector<std::string> database_files() {
  std::vector<std::string> files;
  for (const char* folder : {"tests/model/cases", "tests/data/cli", "tests/data/windows", "examples"}) {
    for (const auto& entry : std::filesystem::directory_iterator(source_dir + "/" + folder)) {
      if (entry.path().extension() != ".json") continue;
      // A file that does not load is left out without a message; the caller's minimum count
      // notices when too many drop out.
      if (kernel::load_database_file(entry.path().string())) files.push_back(entry.path().string());
    }
  }
  return files;
}

TEST(RoundTrip, EveryDatabaseFileLoadsAgainAsWritten) {
  const std::vector<std::string> files = database_files();
  // Without this an empty list would pass, as the loop below would check nothing.
  EXPECT_GE(files.size(), 8u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(fuzz::database_file_round_trip(test::read_file(file)), std::nullopt);
  }
}

TEST(RoundTrip, TheExportOfEverySampleBinaryIsTheBinarysDatabase) {
  for (const std::string& file : binaries()) {
    SCOPED_TRACE(file);
    const std::string bytes = test::read_file(file);
    // ASSERT leaves the whole test, so the binaries after one that does not load are not tried.
    ASSERT_TRUE(kernel::binary::load_binary_bytes(bytes, file, {}));
    EXPECT_EQ(fuzz::binary_export_round_trip(bytes), std::nullopt);
  }
}

TEST(RoundTrip, TheFingerprintsAreThoseTheCommandPrints) {
  for (const std::string& file : binaries()) {
    SCOPED_TRACE(file);
    kernel::binary::loaded_binary loaded = kernel::binary::load_binary(file, {});
    ASSERT_TRUE(loaded) << loaded.error;
    // The fingerprint call below takes no database and works on the one installed here. The
    // database is moved out of loaded, which must not be used for it afterwards.
    const test::scoped_database installed(std::move(*loaded.db));
    std::string listed;
    for (const fuzz::fingerprint& f : fuzz::fingerprints_of_every_function()) {
      ASSERT_TRUE(f.complete);
      char line[700];
      // One line in the command's format: address and CRC as eight hex digits, then digest and
      // name. snprintf cuts at 699 characters, so an overlong name would fail the comparison
      // rather than overrun the buffer.
      std::snprintf(line, sizeof line, "%08x %08x %s %s\n", f.start, f.code_crc, f.text_digest.c_str(),
                    f.name.c_str());
      listed += line;
    }
    const test::command_result printed = test::run_qtrell({"fingerprint", file});
    EXPECT_EQ(printed.status, 0) << printed.err;
    // Compared as one text, so the order of the functions counts as well as their values.
    EXPECT_EQ(listed, printed.out);
  }
}

TEST(RoundTrip, FingerprintsDifferAtTheFirstFunctionThatDiffers) {
  const fuzz::fingerprint f{.start = 0x1000,
                            .code_crc = 0x12345678,
                            .text_digest = "d41d8cd98f00b204e9800998ecf8427e",
                            .name = "f",
                            .nodes = 2,
                            .edges = 1,
                            .instructions = 4,
                            .call_sites = 0,
                            .complete = true};
  fuzz::fingerprint other = f;
  // Only the name differs, and by a newline, so the expected text also shows that names are
  // escaped in it, as f\x0a.
  other.name = "f\n";
  EXPECT_EQ(fuzz::fingerprints_difference({f, f}, {f, f}), std::nullopt);
  EXPECT_EQ(fuzz::fingerprints_difference({f, f}, {f, other}),
            "function 1: 00001000 12345678 d41d8cd98f00b204e9800998ecf8427e \"f\" (2 nodes, 1 edges, 4 "
            "instructions, 0 calls) in the first, 00001000 12345678 d41d8cd98f00b204e9800998ecf8427e "
            "\"f\\x0a\" (2 nodes, 1 edges, 4 instructions, 0 calls) in the second");
  // The one function both lists share is equal, so the report falls back to the two counts.
  EXPECT_EQ(fuzz::fingerprints_difference({f, f}, {f}), "2 functions in the first, 1 in the second");
  // Starts again from f, so that the edge count alone, with equal name, CRC and digest, has to be
  // reported.
  other = f;
  other.edges = 2;
  EXPECT_NE(fuzz::fingerprints_difference({f}, {other}), std::nullopt);
}

}  // namespace
