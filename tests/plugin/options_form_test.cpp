// The options form's text and how its answers become the record's settings.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "analysis/function_graph.h"
#include "plugin/options_form.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

// The exact length together with the start, the end and the pieces between guards the text without
// repeating it whole. The pieces also fix the order of the buttons, on which the meaning of each
// radio answer depends.
TEST(OptionsForm, IsTheHostFormText) {
  const std::string_view form = options_form;
  EXPECT_EQ(form.size(), 366u);
  EXPECT_TRUE(form.starts_with("STARTITEM 0\nqTRELL\nqTRELL Custom Options\n\nEdge Type:\n"));
  for (const char* anchor : {
           "\n           <manhattan:R> <splines:R>>\n\n\nLayout Algorithm:\n",
           "\n           <minbackward:R> <mindepthslow:R> <maxdepthslow:R>>\n\n\n\nEnable Finetuning:\n",
           "\n           <yes:R> <no:R>>\n\n\n\nStrip Comments:\n           <yes:R> <no:R>>\n\n\n\n",
           "\nLayout Downfactor: <:D:10:5::>\nX-Line Space:      <:D:10:5::>\n"
           "X-Node Space:      <:D:10:5::>\n",
       }) {
    EXPECT_NE(form.find(anchor), std::string_view::npos) << anchor;
  }
  EXPECT_TRUE(form.ends_with("<:D:10:5::>\n\n\n"));
}

// These are the values the form opens with. The radios count from 0, and in the yes/no groups yes
// comes first, so finetuning 0 means on and strip_comments 1 means that comments are kept.
TEST(OptionsAnswers, StartAtTheFormDefaults) {
  const options_answers answers;
  EXPECT_EQ(answers.edge_type, 1);
  EXPECT_EQ(answers.layout_algorithm, 1);
  EXPECT_EQ(answers.finetuning, 0);
  EXPECT_EQ(answers.strip_comments, 1);
  EXPECT_EQ(answers.layout_downfactor, 100);
  EXPECT_EQ(answers.xlspace, 20);
  EXPECT_EQ(answers.xspace, 30);
}

// The fields of function_graph that the answers can change, as they should stand after apply_to.
// The single edge answer shows up in two of them, manhattan_edges and splines.
struct settings {
  bool manhattan_edges;
  bool splines;
  const char* layoutalgorithm;
  bool finetuning;
  bool strip_comments;
  std::int32_t layout_downfactor;
  std::int32_t xlspace;
  std::int32_t xspace;
};

// The answers go in as the form would leave them, and expected lists every setting, so a row also
// catches a change to a field it was not aimed at.
struct answer_case {
  const char* name;
  options_answers answers;
  settings expected;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const answer_case& c, std::ostream* out) { *out << c.name; }

// What construction alone gives; a radio answer out of range keeps it.
constexpr settings constructed = {false, true, "mindepthslow", true, true, 100, 20, 30};

class AnswersToSettings : public testing::TestWithParam<answer_case> {};

// A single one-byte retn from 0x1000 to 0x1001 is enough for a graph that has a function. The
// answers are applied after construction, because an answer out of range must leave the
// constructed value standing.
TEST_P(AnswersToSettings, OverwriteTheRecord) {
  const answer_case& c = GetParam();
  const test::scoped_database db({test::code(0x1000, 1, "retn")}, {test::function(0x1000, 0x1001)});
  function_graph graph(0);
  ASSERT_TRUE(graph.has_function());
  c.answers.apply_to(graph);

  EXPECT_EQ(graph.manhattan_edges, c.expected.manhattan_edges);
  EXPECT_EQ(graph.splines, c.expected.splines);
  // The algorithm is a C string, so its text is compared and not its pointer.
  EXPECT_STREQ(graph.layoutalgorithm, c.expected.layoutalgorithm);
  EXPECT_EQ(graph.finetuning, c.expected.finetuning);
  EXPECT_EQ(graph.strip_comments, c.expected.strip_comments);
  EXPECT_EQ(graph.layout_downfactor, c.expected.layout_downfactor);
  EXPECT_EQ(graph.xlspace, c.expected.xlspace);
  EXPECT_EQ(graph.xspace, c.expected.xspace);
  // Called by hand, and only after the last field has been read.
  graph.release();
}

// Takes the values in the order options_answers declares them, which the braces rely on. The
// numbers default to the form's own 100, 20 and 30, so rows about radios can leave them out.
options_answers answered(std::uint16_t edge, std::uint16_t layout, std::uint16_t finetuning,
                         std::uint16_t strip, std::int32_t downfactor = 100,
                         std::int32_t xlspace = 20, std::int32_t xspace = 30) {
  return {edge, layout, finetuning, strip, downfactor, xlspace, xspace};
}

// The groups have 2, 3, 2 and 2 buttons, so answered(2, 3, 2, 2) is the first value past the end
// of each and 0xFFFF the largest a radio can hold; both leave the constructed settings, with
// stripping still on. In "no_finetuning_strip" the answers 1 and 0 become false and true, since
// yes is button 0. Numbers are taken as they come, negative values and the int limits included.
INSTANTIATE_TEST_SUITE_P(
    Table, AnswersToSettings,
    testing::Values(
        // Accepted unchanged: the labels keep their comments although
        // construction turns stripping on.
        answer_case{"defaults", options_answers{},
                    {false, true, "mindepthslow", true, false, 100, 20, 30}},
        answer_case{"manhattan", answered(0, 1, 0, 1), {true, false, "mindepthslow", true, false, 100, 20, 30}},
        answer_case{"minbackward", answered(1, 0, 0, 1), {false, true, "minbackward", true, false, 100, 20, 30}},
        answer_case{"maxdepthslow", answered(1, 2, 0, 1), {false, true, "maxdepthslow", true, false, 100, 20, 30}},
        answer_case{"no_finetuning_strip", answered(1, 1, 1, 0), {false, true, "mindepthslow", false, true, 100, 20, 30}},
        answer_case{"radios_just_beyond", answered(2, 3, 2, 2), constructed},
        answer_case{"radios_far_beyond", answered(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), constructed},
        answer_case{"numbers_unchanged", answered(1, 1, 0, 1, -5, 0, 7000),
                    {false, true, "mindepthslow", true, false, -5, 0, 7000}},
        answer_case{"numbers_at_the_limits", answered(1, 1, 0, 1, INT_MIN, INT_MAX, -1),
                    {false, true, "mindepthslow", true, false, INT_MIN, INT_MAX, -1}}),
    test::case_name{});

}  // namespace
