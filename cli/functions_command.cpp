// qtrell functions: start, end and name of every function of a database.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/decoded_machine.h"
#include "cli/shown_name.h"
#include "common/usage_error.h"
#include "loader/function_ends.h"
#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/printable_name.h"

namespace cli {
namespace {

struct functions_arguments {
  database_argument database;
  name_style names;
  bool json = false;
};

// Appends eight lowercase hexadecimal digits and a blank.
void append_hex8(std::string& out, std::uint32_t value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  char text[9];
  // Fills from the right, one digit for each four bits: 0x004015e1 puts '1' at index 7, 'e' at 6
  // and ends with '0' at 0. Small values keep their leading zeros, so the columns line up.
  for (std::size_t i = 8; i-- > 0; value >>= 4) text[i] = DIGITS[value & 0xF];
  text[8] = ' ';
  // The length is given because the text has no closing null: its ninth character is the blank.
  out.append(text, sizeof text);
}

// The listing's lines, gathered and written a block at a time: a large
// binary has hundreds of thousands of functions.
class listing {
 public:
  void add(const kernel::function& f, std::string_view name) {
    append_hex8(text_, f.start);
    append_hex8(text_, f.end);
    kernel::append_printable_name(text_, name);
    text_ += '\n';
    // Tested after a whole line is added, so a block may run a little over the limit but never
    // ends within a line.
    if (text_.size() >= BLOCK) flush();
  }
  // A failed write stays on the stream: the command checks it once, at its end.
  void flush() {
    (void)std::fwrite(text_.data(), 1, text_.size(), stdout);
    text_.clear();
  }

 private:
  static constexpr std::size_t BLOCK = std::size_t{64} * 1024;
  std::string text_;
};

void print_lines(const std::vector<kernel::function>& functions, const name_style& names) {
  listing lines;
  for (const kernel::function& f : functions) {
    // Without demangling the stored name is passed as a view, which saves a string for each
    // function. With it, the temporary lives until add returns, and add has copied it by then.
    if (names.demangle) {
      lines.add(f, names.shown(f.name));
    } else {
      lines.add(f, f.name);
    }
  }
  // Writes the last, partly filled block. The class has no destructor to do it, so without this
  // call the end of the listing would be lost.
  lines.flush();
}

void print_json(const std::vector<kernel::function>& functions, const name_style& names) {
  // The name goes to the JSON writer as it is, without the printable form that the plain listing
  // uses.
  for (const kernel::function& f : functions) {
    kernel::print_json_line(
        {{"start", kernel::hex8(f.start)}, {"end", kernel::hex8(f.end)}, {"name", names.shown(f.name)}});
  }
}

int run_functions(const functions_arguments& arguments) {
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return kernel::report_usage_error(loaded.error);
  if (const int refused = refuse_other_processor(arguments.database.path, *loaded.db)) return refused;
  // Has to come before the printing, since each function's end is part of its line in both forms.
  kernel::binary::settle_function_ends(*loaded.db);
  if (arguments.json) {
    print_json(loaded.db->functions, arguments.names);
  } else {
    print_lines(loaded.db->functions, arguments.names);
  }
  // Brings out what stdio still holds, so that a full disk or a closed pipe at the end becomes a
  // failing status.
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

}  // namespace

static void add_functions_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer("Each line: \"%08x %08x %s\": start, end (the first address after it), name.\n" +
                  std::string(kernel::PRINTABLE_NAME_HELP) +
                  "\nExit status: 0 when every line was printed, 1 when the binary's processor is not\n"
                  "x86, 2 for a usage error, a database that cannot be loaded, or standard output\n"
                  "that cannot be written.");
  // Held by shared pointer because the callback uses it after this function has returned; the
  // parser fills in the same object before the callback runs.
  auto arguments = std::make_shared<functions_arguments>();
  arguments->database.add_to(*command);
  arguments->names.add_option(*command);
  command->add_flag("--json", arguments->json, "One JSON object per line (start, end, name) instead");
  command->callback([arguments, &status] { status = run_functions(*arguments); });
}

const command_entry FUNCTIONS_COMMAND{
    "functions", "Print start, end and name of every function",
    add_functions_options};

}  // namespace cli
