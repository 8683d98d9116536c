// Binaries of machines other than x86: their own processor name, functions
// from their symbols, no items; the plug-in declines them.
#include <gtest/gtest.h>

#include <string>

#include "loader/binary_loader.h"
#include "tests/loader/elf_builder.h"
#include "tests/loader/sample_files.h"
#include "tests/cli/run_qtrell.h"

namespace {

// The cases differ only in the header's machine number and word size. The code stays the same
// eight zero bytes, so the processor name can't come from the instructions.
TEST(OtherMachines, EachMachineHasItsProcessorName) {
  struct machine_case {
    std::uint16_t machine;
    bool wide;
    const char* processor;
  };
  const machine_case cases[] = {
      {EM_386, false, "metapc"}, {EM_X86_64, true, "metapc"}, {EM_ARM, false, "arm"},
      {EM_AARCH64, true, "aarch64"}, {EM_MIPS, false, "mips"}, {EM_PPC, false, "ppc"},
      {EM_RISCV, true, "riscv64"},
  };
  for (const machine_case& c : cases) {
    SCOPED_TRACE(c.processor);
    test::elf_file file = test::x86_code(std::string(8, '\0'), "f");
    file.machine = c.machine;
    file.wide = c.wide;
    const auto loaded = kernel::binary::load_binary_bytes(file.bytes(), "machine.elf", {});
    // An assertion, not an expectation, because the lines after it read through loaded.db.
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_EQ(loaded.db->processor, c.processor);
    ASSERT_EQ(loaded.db->functions.size(), 1u);
    EXPECT_EQ(loaded.db->functions[0].name, "f");
  }
}

// QTRELL_TEST_DATA_DIR must expand to a string literal, since it is joined to the path by literal
// concatenation.
const std::string aarch64_object = QTRELL_TEST_DATA_DIR "/loader/aarch64.o";
const std::string thumb_object = QTRELL_TEST_DATA_DIR "/loader/thumb.o";

TEST(OtherMachines, ObjectsListTheirFunctionsWithoutItems) {
  for (const std::string& path : {aarch64_object, thumb_object}) {
    SCOPED_TRACE(path);
    kernel::database db = test::load_or_fail(path);
    ASSERT_EQ(db.functions.size(), 2u);
    EXPECT_EQ(db.functions[0].name, "twice");
    EXPECT_EQ(db.functions[1].name, "pick");
    // The two functions adjoin: the first ends exactly where the second starts, with no gap
    // between them.
    EXPECT_EQ(db.functions[0].end, db.functions[1].start);
    EXPECT_TRUE(db.regions.empty());
    // No item lies at any address above 0, so the functions asserted above hold none.
    EXPECT_EQ(db.item_after(0), nullptr);
  }
  EXPECT_EQ(test::load_or_fail(aarch64_object).processor, "aarch64");
  // Thumb is an instruction set of 32-bit ARM, so this object shares the name arm with EM_ARM
  // files.
  EXPECT_EQ(test::load_or_fail(thumb_object).processor, "arm");
}

// Asks for a graph of pick, a function the loader does list, so the refusal is due to the
// processor and not to an unknown name.
TEST(OtherMachines, ThePluginDeclinesThem) {
  const test::scoped_directory out;
  for (const auto& [path, processor] : {std::pair{aarch64_object, "aarch64"}, std::pair{thumb_object, "arm"}}) {
    const test::command_result result =
        test::run_qtrell({"graph", path, "--function", "pick", "--output", out.file("graph.gdl")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("[!] Detected an incompatible non-metapc CPU type: ") + processor + "\n");
  }
}

// Without instructions every function would have the fingerprint of no
// code, and all of them would match one another.
TEST(OtherMachines, FunctionsAndFingerprintRefuseThem) {
  for (const char* command : {"functions", "fingerprint"}) {
    SCOPED_TRACE(command);
    const test::command_result result = test::run_qtrell({command, aarch64_object});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The whole of the error output is compared, so a change to the command's wording has to be
    // made here too.
    EXPECT_EQ(result.err, "qtrell: " + aarch64_object + ": the processor is aarch64, not metapc: only x86 code is read\n");
  }
}

}  // namespace
