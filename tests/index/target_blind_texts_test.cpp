// Texts without branch targets: a call's or jump's name goes, everything
// else stays, so a named and a stripped build digest alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/target_blind_texts.h"

namespace {

kernel::digested_texts texts_of(const std::vector<std::string>& lines) {
  kernel::digested_texts texts;
  texts.keep = true;
  for (const std::string& line : lines) texts.add(line.data(), line.size());
  return texts;
}

std::vector<std::string> lines_of(const kernel::digested_texts& texts) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < texts.count(); ++i) lines.emplace_back(texts.text(i));
  return lines;
}

TEST(TargetBlindTexts, BranchTargetsGoTheRestStays) {
  const auto blind = indexing::without_branch_targets(
      texts_of({"mov r8d, -1", "jmp compress2", "call printf", "jnz", "call [rax+8]", "jmp [rip+0x10]", "push rbp",
                "loop next"}));
  EXPECT_EQ(lines_of(blind), (std::vector<std::string>{"mov r8d, -1", "jmp", "call", "jnz", "call [rax+8]",
                                                       "jmp [rip+0x10]", "push rbp", "loop"}));
}

TEST(TargetBlindTexts, ANamedAndAStrippedWrapperDigestAlike) {
  const auto named = indexing::without_branch_targets(texts_of({"mov r8d, -1", "jmp compress2"}));
  const auto stripped = indexing::without_branch_targets(texts_of({"mov r8d, -1", "jmp"}));
  const auto other = indexing::without_branch_targets(texts_of({"mov r8d, -2", "jmp"}));
  EXPECT_EQ(indexing::texts_digest(named), indexing::texts_digest(stripped));
  EXPECT_NE(indexing::texts_digest(named), indexing::texts_digest(other));
  // Where one text ends counts: "ab" then "c" is not "a" then "bc".
  EXPECT_NE(indexing::texts_digest(texts_of({"ab", "c"})), indexing::texts_digest(texts_of({"a", "bc"})));
}

// A function that only passes control on is nothing but its targets: its
// texts without them would find every other such function.
TEST(TargetBlindTexts, OnlyBranchesAreToldApart) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"jmp openDatabase"}, true},
      {{"call init", "jmp run"}, true},
      {{"jmp"}, true},
      {{"mov r8d, -1", "jmp compress2"}, false},
      {{"jmp [rip+0x10]"}, false},
      {{}, false},
  };
  for (const auto& [lines, expected] : cases) {
    EXPECT_EQ(indexing::only_branches(texts_of(lines)), expected) << (lines.empty() ? "(none)" : lines.front());
  }
}

}  // namespace
