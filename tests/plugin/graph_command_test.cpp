// The graph command, one activation at a time, through the stand-in host.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <ostream>
#include <string>

#include "host/host.h"
#include "kernel/passed_va_list.h"
#include "plugin/options_form.h"
#include "tests/plugin/activation.h"
#include "tests/support/settings_lines.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

using test::header_settings;
using test::run_activation;
using test::settings_lines;
using test::settings_lines_of;

// A cursor of nullopt stands for a host without a current address. The default mode accepts the
// form unchanged, and only the cancelling test asks for another.
kernel::ui_settings ui_at(std::optional<addr_t> cursor,
                          kernel::form_mode mode = kernel::form_mode::defaults) {
  kernel::ui_settings ui;
  ui.current_address = cursor;
  ui.mode = mode;
  return ui;
}

// The address is expected as the message prints it: eight lower-case hex digits, padded with
// zeros, so 0xABC becomes "00000abc".
struct outside_case {
  std::optional<addr_t> cursor;
  const char* shown_address;
};

void PrintTo(const outside_case& c, std::ostream* out) { *out << c.shown_address; }

class CursorOutsideEveryFunction : public testing::TestWithParam<outside_case> {};

// An address outside every function is queried twice, where the paths that reach the form query it
// once. The form must not appear, so the lookup has to fail before any options are asked for.
TEST_P(CursorOutsideEveryFunction, WarnsWithTheSecondAddressAndShowsNoForm) {
  const test::activation seen = run_activation(ui_at(GetParam().cursor));
  EXPECT_EQ(seen.messages, std::string("Current screen effective address:\n\n          0x") +
                               GetParam().shown_address +
                               "\n\ndoes not lie within a known function.\n");
  EXPECT_EQ(seen.current_address_queries, 2);
  EXPECT_EQ(seen.forms_shown, 0);
  EXPECT_TRUE(seen.shown_graphs.empty());
}

// The function's end is exclusive: 0x401008 is the first address after the retn at 0x401007 and
// already counts as outside. With no cursor at all, the warning shows the address with all 32 bits
// set.
INSTANTIATE_TEST_SUITE_P(Addresses, CursorOutsideEveryFunction,
                         testing::Values(outside_case{0xABC, "00000abc"},
                                         outside_case{test::sample_end, "00401008"},
                                         outside_case{std::nullopt, "ffffffff"}));

// Cancelling counts as a shown form, since the command got that far, but it ends without a graph
// and without a message.
TEST(GraphCommand, CancelledFormShowsNothing) {
  const test::activation seen =
      run_activation(ui_at(test::sample_start, kernel::form_mode::cancel));
  EXPECT_EQ(seen.forms_shown, 1);
  EXPECT_EQ(seen.current_address_queries, 1);
  EXPECT_EQ(seen.messages, "");
  EXPECT_TRUE(seen.shown_graphs.empty());
}

// The cursor sits on the inc in the middle of the function, yet the title must name the function's
// start, 00401000.
TEST(GraphCommand, FormAcceptedUnchangedKeepsTheComments) {
  const test::activation seen = run_activation(ui_at(0x401004));
  ASSERT_EQ(seen.shown_graphs.size(), 1u);
  EXPECT_EQ(seen.forms_shown, 1);
  EXPECT_EQ(seen.current_address_queries, 1);
  EXPECT_EQ(seen.messages, "");
  EXPECT_TRUE(seen.gdl.starts_with("graph:\n{\n\ttitle:                \"graph of 00401000\"\n"));
  EXPECT_EQ(settings_lines_of(seen.gdl),
            settings_lines({false, true, true, "mindepthslow", 100, 20, 30}));
  EXPECT_NE(seen.gdl.find(test::sample_comment), std::string::npos);
}

// A form that answers with fixed values, standing in for the host's, and
// records what the plug-in had put in the answer variables.
struct scripted_form {
  // With accept false the answer variables are left as the plug-in set them and the form reports
  // 0, so radios and numbers go unused.
  bool accept = true;
  std::uint16_t radios[4] = {};
  std::int32_t numbers[3] = {};

  std::string form_text;
  std::uint16_t shown_radios[4] = {};
  std::int32_t shown_numbers[3] = {};
};

// Both are set only while a scoped_scripted_form lives. They are globals because the dispatcher is
// a plain function and has no other way to reach the test's form.
scripted_form* active_form = nullptr;
ui_dispatcher kernel_ui = nullptr;

// The fields arrive as pointers to the answer variables, four 16-bit radios followed by three
// 32-bit numbers. They must be taken in that order and with those types, as va_arg cannot check
// either. Each old value is recorded before it is overwritten, so the defaults can be tested even
// when the form is accepted.
std::intptr_t answer_form(const char* form, kernel::passed_va_list fields) {
  active_form->form_text = form;
  for (int i = 0; i < 4; ++i) {
    std::uint16_t* answer = va_arg(fields, std::uint16_t*);
    active_form->shown_radios[i] = *answer;
    if (active_form->accept) *answer = active_form->radios[i];
  }
  for (int i = 0; i < 3; ++i) {
    std::int32_t* answer = va_arg(fields, std::int32_t*);
    active_form->shown_numbers[i] = *answer;
    if (active_form->accept) *answer = active_form->numbers[i];
  }
  return active_form->accept ? 1 : 0;
}

// Only the form and the current address get real answers. Every other request returns 0 and does
// not reach the saved dispatcher, so tests that use this one look at the form and the graph rather
// than at messages.
std::intptr_t HOST_CALL scripted_ui(std::int32_t request, ...) {
  va_list args;
  va_start(args, request);
  std::intptr_t answer = 0;
  if (request == ui_form) {
    const char* form = va_arg(args, const char*);
    // The form's own arguments come packed as one list inside the outer one, after the form text.
    answer = answer_form(form, va_arg(args, kernel::passed_va_list));
  } else if (request == ui_current_address) {
    // Variadic arguments cannot be passed on as they stand, so the pointer is taken out with its
    // type and handed over in a new call.
    answer = kernel_ui(request, va_arg(args, addr_t*));
  }
  va_end(args);
  return answer;
}

// Swaps the dispatcher for the length of a scope. Only one may live at a time: a second would save
// scripted_ui as the dispatcher to forward to, and an address request would then call itself
// without end. The form is held by address and must outlive this object.
class scoped_scripted_form {
 public:
  explicit scoped_scripted_form(scripted_form& form) {
    kernel_ui = host_ui;
    active_form = &form;
    host_ui = scripted_ui;
  }
  ~scoped_scripted_form() {
    host_ui = kernel_ui;
    active_form = nullptr;
  }
  // A copy would restore the dispatcher and clear active_form while the other object still needed
  // them.
  scoped_scripted_form(const scoped_scripted_form&) = delete;
  scoped_scripted_form& operator=(const scoped_scripted_form&) = delete;
};

// The form refuses, so the run stops after the plug-in has filled in its defaults, which are then
// read from the shown values.
TEST(GraphCommand, AsksTheFormWithItsTextAndTheDefaults) {
  scripted_form form;
  form.accept = false;
  const scoped_scripted_form scripted(form);
  const test::activation seen = run_activation(ui_at(test::sample_start));
  EXPECT_EQ(form.form_text, options_form);
  // Radio answers are button positions counted from 0 in the order of the form text: here splines,
  // mindepthslow, finetuning yes and strip comments no.
  EXPECT_EQ(form.shown_radios[0], 1);
  EXPECT_EQ(form.shown_radios[1], 1);
  EXPECT_EQ(form.shown_radios[2], 0);
  EXPECT_EQ(form.shown_radios[3], 1);
  EXPECT_EQ(form.shown_numbers[0], 100);
  EXPECT_EQ(form.shown_numbers[1], 20);
  EXPECT_EQ(form.shown_numbers[2], 30);
  EXPECT_TRUE(seen.shown_graphs.empty());
}

struct answered_case {
  const char* name;
  std::uint16_t radios[4];
  std::int32_t numbers[3];
  header_settings header;
  bool comment_kept;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const answered_case& c, std::ostream* out) { *out << c.name; }

class FormAnswers : public testing::TestWithParam<answered_case> {};

// Follows the answers from the form's variables through the settings to the text of the written
// graph. The scripted form has to be filled before the activation, because the dispatcher reads it
// during the run.
TEST_P(FormAnswers, ReachTheGraphHeader) {
  const answered_case& c = GetParam();
  scripted_form form;
  std::copy(std::begin(c.radios), std::end(c.radios), form.radios);
  std::copy(std::begin(c.numbers), std::end(c.numbers), form.numbers);
  const scoped_scripted_form scripted(form);
  const test::activation seen = run_activation(ui_at(test::sample_start));
  ASSERT_EQ(seen.shown_graphs.size(), 1u);
  EXPECT_EQ(settings_lines_of(seen.gdl), settings_lines(c.header));
  EXPECT_EQ(seen.gdl.find(test::sample_comment) != std::string::npos, c.comment_kept);
}

// In the first row {0, 2, 1, 0} picks manhattan, maxdepthslow, no finetuning and yes to stripping,
// so the sample comment is gone from the graph. The numbers have no such range: negative values,
// zero and both int limits must reach the header unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, FormAnswers,
    testing::Values(
        answered_case{"manhattan_maxdepthslow_stripped", {0, 2, 1, 0}, {-1, 0, 12345},
                      {true, false, false, "maxdepthslow", -1, 0, 12345}, false},
        answered_case{"minbackward_at_the_limits", {1, 0, 0, 1}, {INT_MIN, INT_MAX, -30},
                      {false, true, true, "minbackward", INT_MIN, INT_MAX, -30}, true},
        // Out of range, each radio setting stays as construction made it:
        // comments stripped among them.
        answered_case{"radios_beyond_their_buttons", {2, 3, 2, 0xFFFF}, {100, 20, 30},
                      {false, true, true, "mindepthslow", 100, 20, 30}, false}),
    test::case_name{});

}  // namespace
