// qtrell render: a GDL file as a picture (SVG, PNG, HTML) or as data (DOT,
// JSON), by the output file's extension.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "common/usage_error.h"
#include "viewer/child_registry.h"
#include "viewer/picture.h"

namespace cli {
namespace {

// Turns one parsed command line into a picture request, and the request's outcome into an exit
// status. add_render_options binds the options to one render_arguments, whose initial values stand
// for options not given, and its callback passes that to run_render once parsing has succeeded.
// The output path alone settles the format, before the input is touched. The option helpers
// outside the unnamed namespace write through references, so that other commands can offer the
// same limits.
struct render_arguments {
  std::string input;
  std::string output;
  std::optional<std::string> title;
  std::size_t max_blocks = viewer::DEFAULT_MAX_BLOCKS;
  std::chrono::milliseconds layout_limit = viewer::DEFAULT_LAYOUT_LIMIT;
};

int run_render(const render_arguments& arguments) {
  const auto format = viewer::format_of(arguments.output);
  if (!format) return kernel::report_usage_error(arguments.output + ": the output's extension must be .svg, .png, .html, .dot or .json");
  viewer::picture_request request;
  request.output_path = arguments.output;
  request.format = *format;
  request.title = arguments.title;
  request.max_blocks = arguments.max_blocks;
  request.layout_limit = arguments.layout_limit;
  // This has to be in place before make_picture, which may start the children it concerns.
  viewer::end_children_on_stop_signals();
  const viewer::picture_outcome outcome = viewer::make_picture(arguments.input, request);
  // A written picture may still carry a message; it is printed without changing the status, and
  // any other status ends as an error.
  if (outcome.status == viewer::picture_status::written) {
    if (!outcome.message.empty()) kernel::report_line(outcome.message);
    return 0;
  }
  return kernel::report_usage_error(outcome.message);
}

}  // namespace

void add_max_blocks_option(CLI::App& command, std::size_t& max_blocks) {
  command
      .add_option("--max-blocks", max_blocks,
                  "Lay out pictures of up to this many blocks (larger ones take Graphviz long)")
      ->type_name("N")
      ->default_val(viewer::DEFAULT_MAX_BLOCKS)
      ->check(CLI::PositiveNumber);
}

// The seconds are cut to whole milliseconds: 2.5 is stored as 2500. The range's lower end, 0.1,
// gives 100, so a limit never becomes zero. The default string is only shown in the help; without
// the option, limit keeps the caller's value. The lambda refers to limit, which must therefore
// outlive parsing.
void add_layout_seconds_option(CLI::App& command, std::chrono::milliseconds& limit) {
  command
      .add_option_function<double>(
          "--layout-seconds",
          [&limit](double seconds) { limit = std::chrono::milliseconds(static_cast<long long>(seconds * 1000)); },
          "End a picture's layout after this long and try Graphviz's faster one, as long again")
      ->type_name("S")
      ->default_str(std::to_string(viewer::DEFAULT_LAYOUT_LIMIT.count() / 1000))
      ->check(CLI::Range(0.1, 86400.0));
}

static void add_render_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(
      "The output's extension chooses the format. A label shows at most 60 lines in a\n"
      "picture, each of at most 2000 bytes; a PNG is scaled down to 8000 pixels on its\n"
      "longer side (use SVG or HTML for large functions). A layout that takes longer\n"
      "than --layout-seconds is ended and Graphviz's faster one tried, as long again.\n\n"
      "Exit status: 0 when the file was written, 2 when it was not (nothing is left at\n"
      "the output path then).");
  // The options write into this object after this function has returned; the callback's copy of
  // the pointer keeps it alive until then.
  auto arguments = std::make_shared<render_arguments>();
  command->add_option("GDL", arguments->input, "The GDL file")->required();
  command->add_option("--output,-o", arguments->output, "The file to write: .svg, .png, .html, .dot or .json")
      ->type_name("FILE")
      ->required();
  command->add_option("--title", arguments->title, "The picture's title instead of the graph's own")->type_name("T");
  add_max_blocks_option(*command, arguments->max_blocks);
  add_layout_seconds_option(*command, arguments->layout_limit);
  command->callback([arguments, &status] { status = run_render(*arguments); });
}

const command_entry RENDER_COMMAND{
    "render", "Draw a GDL file as a picture (.svg, .png, .html) or write it as .dot or .json",
    add_render_options};

}  // namespace cli
