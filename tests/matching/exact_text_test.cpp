// The exact text of an instruction keeps every number and masks the names
// made up for locations; an import stub's slot is the name after "ds:".
#include <gtest/gtest.h>

#include <string>

#include "matching/exact_text.h"
#include "matching/import_stub.h"

namespace {

TEST(ExactText, MasksLocationNamesAndKeepsNumbers) {
  const struct {
    const char* operand;
    const char* masked;
  } cases[] = {
      {"dword ptr [rdi+3B8h]", "dword ptr [rdi+3B8h]"},        // a displacement is kept
      {"byte ptr [rax+rbx*4+8]", "byte ptr [rax+rbx*4+8]"},    // so are a scale and a size
      {"0FFFFFFF0h", "0FFFFFFF0h"},                            // and an immediate
      {"short loc_40100A", "short @"},
      {"sub_401000", "@"},
      {"ds:dword_40A010", "ds:@"},
      {"[eax+dword_40A010+8]", "[eax+@+8]"},                   // the name goes, the offset stays
      {"offset aHello", "@ aHello"},                           // "offset" is a prefix of its own
      {"LOC_401000", "@"},                                     // prefixes compare without case
      {"ds:puts", "ds:puts"},                                  // the file's own names stay
      {"locals", "locals"},                                    // "loc" without "_" is no prefix
      {"xmlFree@@LIBXML2_2.4.30", "xmlFree@@LIBXML2_2.4.30"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kernel::matching::masked_operand(c.operand), c.masked) << c.operand;
}

TEST(ImportStubs, AreToldByTheSlotTheirJumpNames) {
  const struct {
    const char* operand;
    const char* slot;
  } cases[] = {
      {"ds:puts", "puts"},
      {"cs:__imp_ExitProcess", "__imp_ExitProcess"},
      {"qword ptr ds:free", "free"},
      {"ds:[rax+8]", ""},           // through a register: no slot by name
      {"dword ptr [ebx+0Ch]", ""},
      {"ds:", ""},
      {"rax", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kernel::matching::slot_name(c.operand), c.slot) << c.operand;
  EXPECT_TRUE(kernel::matching::is_location_name("off_40904C"));
  EXPECT_FALSE(kernel::matching::is_location_name("puts"));
}

}  // namespace
