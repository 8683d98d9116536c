// Forms in the host's form language: fields read from the text, answered
// from settings, the terminal, or cancelled.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "host/host.h"
#include "kernel/form.h"
#include "kernel/form_fields.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

// The graph options form exactly as the plug-in hands it over.
constexpr const char* OPTIONS_FORM =
    "STARTITEM 0\nqTRELL\nqTRELL Custom Options\n\nEdge Type:\n           <manhattan:R> "
    "<splines:R>>\n\n\nLayout Algorithm:\n           <minbackward:R> <mindepthslow:R> "
    "<maxdepthslow:R>>\n\n\n\nEnable Finetuning:\n           <yes:R> <no:R>>\n\n\n\nStrip "
    "Comments:\n           <yes:R> <no:R>>\n\n\n\nLayout Downfactor: <:D:10:5::>\nX-Line Space:    "
    "  <:D:10:5::>\nX-Node Space:      <:D:10:5::>\n\n\n";

// Another form: a group spread over two lines, a title on the group's line,
// a number labelled inside, a control this host does not answer, numbers
// first.
constexpr const char* OTHER_FORM =
    "Export\n\nWidth: <:D:8:8::>\n<Colour scheme:A:16:16::>\nShape:\n  <Round:R>\n  <Square:R>\n"
    "  <Hexagon:R>>\nBorder: <thin:R> <thick:R>>\n<~D~epth:D:4:4::>\n";

// The title lines and the STARTITEM line yield no field. Each run of R buttons up to the doubled
// ">>" becomes one radio field, labelled by the text before it without its colon, so eleven
// controls in angle brackets give nine buttons in four groups and three numbers.
TEST(form_fields, of_the_options_form) {
  const auto fields = kernel::read_form_fields(OPTIONS_FORM);
  // This has to stop the test on a mismatch, since the loop runs over the fields and would index
  // past the seven expected rows if more were read.
  ASSERT_EQ(fields.size(), 7u);
  const struct {
    kernel::field_kind kind;
    const char* label;
    std::vector<std::string> buttons;
  } expected[] = {
      {kernel::field_kind::radio, "Edge Type", {"manhattan", "splines"}},
      {kernel::field_kind::radio, "Layout Algorithm", {"minbackward", "mindepthslow", "maxdepthslow"}},
      {kernel::field_kind::radio, "Enable Finetuning", {"yes", "no"}},
      {kernel::field_kind::radio, "Strip Comments", {"yes", "no"}},
      {kernel::field_kind::number, "Layout Downfactor", {}},
      {kernel::field_kind::number, "X-Line Space", {}},
      {kernel::field_kind::number, "X-Node Space", {}},
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields[i].kind, expected[i].kind);
    EXPECT_EQ(fields[i].label, expected[i].label);
    EXPECT_EQ(fields[i].buttons, expected[i].buttons);
  }
}

// The title "Export" must not leak into the first label. "Shape" stands on the line above its
// buttons and still names them, and the group runs over three lines until ">>". Depth has its
// label inside the brackets, where the tildes are dropped. The A control stays in the list as kind
// other, so the fields after it keep their positions.
TEST(form_fields, of_another_form) {
  const auto fields = kernel::read_form_fields(OTHER_FORM);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].kind, kernel::field_kind::number);
  EXPECT_EQ(fields[0].label, "Width");
  EXPECT_EQ(fields[1].kind, kernel::field_kind::other);
  EXPECT_EQ(fields[2].label, "Shape");
  EXPECT_EQ(fields[2].buttons, (std::vector<std::string>{"Round", "Square", "Hexagon"}));
  EXPECT_EQ(fields[3].label, "Border");
  EXPECT_EQ(fields[3].buttons, (std::vector<std::string>{"thin", "thick"}));
  EXPECT_EQ(fields[4].kind, kernel::field_kind::number);
  EXPECT_EQ(fields[4].label, "Depth");
}

// The options form's seven variables with the plug-in's defaults.
struct options {
  // A radio variable holds the zero-based position of the chosen button, so 1 here is splines, 1
  // for the layout is mindepthslow, 0 for finetuning is yes and 1 for strip comments is no.
  std::uint16_t edge_type = 1;
  std::uint16_t layout = 1;
  std::uint16_t finetuning = 0;
  std::uint16_t strip_comments = 1;
  std::int32_t downfactor = 100;
  std::int32_t xlspace = 20;
  std::int32_t xspace = 30;
  // Guards on either side of a 16-bit answer catch a wider write.
  std::uint16_t guard = 0xAAAA;

  // The pointers are given in the order the fields appear in the form text, 16-bit variables for
  // radio groups and 32-bit ones for numbers. Changing the form or this list alone would send
  // answers to the wrong variable.
  std::uint8_t ask() {
    return ask_form(OPTIONS_FORM, &edge_type, &layout, &finetuning, &strip_comments, &downfactor,
                    &xlspace, &xspace);
  }
  // The comparison takes in the guard as well, so every check of a whole options value also
  // notices a write that spilled into it.
  friend bool operator==(const options&, const options&) = default;
};

// Starts from the quiet test interface and replaces only the settings and the mode. Unless a test
// asks for another mode, fields without a setting keep what their variables already hold.
kernel::ui_settings with_settings(std::vector<kernel::form_setting> settings,
                                  kernel::form_mode mode = kernel::form_mode::defaults) {
  kernel::ui_settings ui = test::quiet_ui();
  ui.settings = std::move(settings);
  ui.mode = mode;
  return ui;
}

TEST(options_form, defaults_are_accepted_unchanged) {
  const test::scoped_database db;
  options answers;
  EXPECT_EQ(answers.ask(), 1);
  EXPECT_EQ(answers, options{});
  EXPECT_EQ(kernel::host().forms_shown, 1);
  EXPECT_FALSE(kernel::host().form_error);
}

// Field names match whatever their case, spaces and hyphens, so "edgetype" and "enable-finetuning"
// both find their fields, and button names match whatever their case. The two extreme values show
// that both ends of the 32-bit range are accepted, and "-0" is read as plain 0.
TEST(options_form, settings_reach_their_variables_with_their_widths) {
  const test::scoped_database db(kernel::database{},
                                 with_settings({{"edgetype", "MANHATTAN"},
                                                {"Layout Algorithm", "maxdepthslow"},
                                                {"enable-finetuning", "no"},
                                                {"STRIP COMMENTS", "Yes"},
                                                {"Layout Downfactor", "-2147483648"},
                                                {"x line space", "2147483647"},
                                                {"XNodeSpace", "-0"},
                                                {"Edge Type", "splines"}}));
  options answers;
  // 7 is the position of neither button, and it differs from the usual default of 1. The 1
  // expected below can therefore come only from a setting being written, not from a variable left
  // alone.
  answers.edge_type = 7;
  EXPECT_EQ(answers.ask(), 1);
  options expected;
  expected.edge_type = 1;  // the later setting wins
  expected.layout = 2;
  expected.finetuning = 1;
  expected.strip_comments = 0;
  expected.downfactor = INT32_MIN;
  expected.xlspace = INT32_MAX;
  expected.xspace = 0;
  EXPECT_EQ(answers, expected);
}

// One refused setting with the complete message it must produce, so a change to the wording of an
// error has to be made here too.
struct bad_setting_case {
  const char* name;
  kernel::form_setting setting;
  const char* error;
};

class options_form_refuses : public ::testing::TestWithParam<bad_setting_case> {};

// The valid "manhattan" setting comes first and would turn edge_type from 1 into 0. Finding it
// still 1 after the refusal shows that a bad setting later in the list also holds back the good
// ones before it.
TEST_P(options_form_refuses, a_setting_it_does_not_have) {
  const test::scoped_database db(kernel::database{},
                                 with_settings({{"Edge Type", "manhattan"}, GetParam().setting}));
  options answers;
  EXPECT_EQ(answers.ask(), 0);
  EXPECT_EQ(answers, options{});  // nothing half-written
  // Comparing with a filled optional fails both when no error was recorded and when its text
  // differs.
  EXPECT_EQ(kernel::host().form_error, std::optional<std::string>(GetParam().error));
}

// The messages repeat the setting as the user typed it but name the field as the form labels it,
// as in "edge type=curved" against "Edge Type". A button is chosen by name only, though its
// position is what gets stored. For numbers, 2147483648 is one above the largest accepted value,
// and a plus sign, a hexadecimal prefix, an empty text or a lone minus is refused rather than read
// as some number.
const bad_setting_case bad_setting_cases[] = {
    {"unknown_field", {"Edge Colour", "red"},
     "--set Edge Colour=red: the form has no field \"Edge Colour\" (its fields: Edge Type, Layout "
     "Algorithm, Enable Finetuning, Strip Comments, Layout Downfactor, X-Line Space, X-Node Space)"},
    {"unknown_button", {"edge type", "curved"},
     "--set edge type=curved: the form field \"Edge Type\" takes one of: manhattan, splines"},
    {"button_by_index", {"Edge Type", "0"},
     "--set Edge Type=0: the form field \"Edge Type\" takes one of: manhattan, splines"},
    {"number_with_plus", {"X-Node Space", "+5"},
     "--set X-Node Space=+5: the form field \"X-Node Space\" takes a decimal number within 32-bit "
     "signed range"},
    {"number_out_of_range", {"X-Node Space", "2147483648"},
     "--set X-Node Space=2147483648: the form field \"X-Node Space\" takes a decimal number within "
     "32-bit signed range"},
    {"number_not_decimal", {"Layout Downfactor", "0x10"},
     "--set Layout Downfactor=0x10: the form field \"Layout Downfactor\" takes a decimal number "
     "within 32-bit signed range"},
    {"number_empty", {"Layout Downfactor", ""},
     "--set Layout Downfactor=: the form field \"Layout Downfactor\" takes a decimal number within "
     "32-bit signed range"},
    {"bare_minus", {"Layout Downfactor", "-"},
     "--set Layout Downfactor=-: the form field \"Layout Downfactor\" takes a decimal number within "
     "32-bit signed range"},
};

INSTANTIATE_TEST_SUITE_P(cases, options_form_refuses, ::testing::ValuesIn(bad_setting_cases),
                         test::case_name{});

// Cancelling returns 0 just as a refused setting does; the empty form_error is what tells the two
// apart. The setting is valid here, yet it must not be written, and the cancelled form still
// counts as shown.
TEST(options_form, cancel_answers_zero_and_writes_nothing) {
  const test::scoped_database db(kernel::database{},
                                 with_settings({{"Edge Type", "manhattan"}}, kernel::form_mode::cancel));
  options answers;
  EXPECT_EQ(answers.ask(), 0);
  EXPECT_EQ(answers, options{});
  EXPECT_FALSE(kernel::host().form_error);
  EXPECT_EQ(kernel::host().forms_shown, 1);
}

// The other form's five variables as its caller starts them.
struct other_answers {
  // The starting values double as the defaults, so a field without a setting should come back with
  // exactly these.
  std::int32_t width = 1;
  char scheme[16] = "dark";
  std::uint16_t shape = 0;
  std::uint16_t border = 1;
  std::int32_t depth = 4;

  // The scheme array is passed as a pointer to its first character, without an ampersand. It must
  // keep its place although the host cannot answer that control, because shape, border and depth
  // are found by their position after it.
  std::uint8_t ask() { return ask_form(OTHER_FORM, &width, scheme, &shape, &border, &depth); }
};

// The settings are out of form order and go by name. Hexagon is the third button and gives 2,
// while border has no setting and keeps 1. An unanswerable control does not stop the form from
// being accepted as long as nobody sets it: its text stays "dark".
TEST(other_form, is_answered_the_same_way) {
  const test::scoped_database db(kernel::database{},
                                 with_settings({{"shape", "hexagon"}, {"Depth", "-3"}, {"Width", "640"}}));
  other_answers answers;
  EXPECT_EQ(answers.ask(), 1);
  EXPECT_EQ(answers.width, 640);
  EXPECT_STREQ(answers.scheme, "dark");
  EXPECT_EQ(answers.shape, 2);
  EXPECT_EQ(answers.border, 1);
  EXPECT_EQ(answers.depth, -3);
}

// The name is found despite its different case, so the complaint is about the kind of control and
// not about an unknown field.
TEST(other_form, a_control_it_cannot_answer_cannot_be_set) {
  const test::scoped_database db(kernel::database{}, with_settings({{"Colour Scheme", "light"}}));
  other_answers answers;
  EXPECT_EQ(answers.ask(), 0);
  EXPECT_EQ(kernel::host().form_error,
            std::optional<std::string>("--set Colour Scheme=light: the form field \"Colour scheme\" "
                                       "takes nothing this host can answer"));
}

// The terminal, driven through answer_form with streams of the test's own.
struct terminal {
  std::istringstream in;
  std::ostringstream out;
  std::optional<std::string> error;

  // Calls answer_form directly with an array of untyped pointers, which must follow the order of
  // the fields. Nothing in the array tells a 16-bit variable from a 32-bit one, so the width of
  // each write has to follow from the kind of field.
  std::intptr_t answer(options& answers, std::vector<kernel::form_setting> settings = {}) {
    void* pointers[] = {&answers.edge_type, &answers.layout,     &answers.finetuning,
                        &answers.strip_comments, &answers.downfactor, &answers.xlspace,
                        &answers.xspace};
    return kernel::answer_form(OPTIONS_FORM, pointers,
                               with_settings(std::move(settings), kernel::form_mode::interactive),
                               in, out, error);
  }
};

// Seven empty lines answer seven fields. The default in square brackets is read from the variable
// and shown as the user would type it: the button's name for a radio group, so 1 appears as
// "splines", and the decimal value for a number.
TEST(interactive_form, enter_keeps_each_default_and_the_prompt_shows_it) {
  terminal user;
  user.in.str("\n\n\n\n\n\n\n");
  options answers;
  EXPECT_EQ(user.answer(answers), 1);
  EXPECT_EQ(answers, options{});
  EXPECT_EQ(user.out.str(),
            "Edge Type (manhattan, splines) [splines]: "
            "Layout Algorithm (minbackward, mindepthslow, maxdepthslow) [mindepthslow]: "
            "Enable Finetuning (yes, no) [yes]: "
            "Strip Comments (yes, no) [no]: "
            "Layout Downfactor (a decimal number within 32-bit signed range) [100]: "
            "X-Line Space (a decimal number within 32-bit signed range) [20]: "
            "X-Node Space (a decimal number within 32-bit signed range) [30]: ");
}

// "curvy" is refused and Edge Type is asked again; " Manhattan " then matches despite its blanks
// and case. The empty line keeps the layout, YES gives 0 and no gives 1. "-7" counts although no
// newline ends it. Input runs out at X-Line Space, which keeps 20, and X-Node Space keeps 30.
TEST(interactive_form, a_bad_answer_asks_again_and_end_of_input_keeps_the_rest) {
  terminal user;
  user.in.str("curvy\n Manhattan \n\nYES\nno\n-7");
  options answers;
  EXPECT_EQ(user.answer(answers, {{"Layout Algorithm", "minbackward"}}), 1);
  options expected;
  expected.edge_type = 0;
  expected.layout = 0;  // the setting is the default the prompt offers
  expected.finetuning = 0;
  expected.strip_comments = 1;
  expected.downfactor = -7;
  EXPECT_EQ(answers, expected);
  const std::string shown = user.out.str();
  // The complaint follows the prompt on the same line because the newline the user types is in the
  // input stream, not in the output.
  EXPECT_NE(shown.find("Edge Type (manhattan, splines) [splines]:   \"curvy\" is not one of: "
                       "manhattan, splines\nEdge Type (manhattan, splines) [splines]: "),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("[minbackward]"), std::string::npos) << shown;
  // Once input has ended, the last prompt is closed with a newline and X-Node Space is not
  // prompted for at all.
  EXPECT_TRUE(shown.ends_with("X-Line Space (a decimal number within 32-bit signed range) [20]: \n"))
      << shown;
}

}  // namespace
