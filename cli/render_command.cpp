// qtrell render: a GDL file as a picture (SVG, PNG, HTML) or as data (DOT,
// JSON), by the output file's extension.
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "common/usage_error.h"
#include "viewer/picture.h"

namespace cli {
namespace {

struct render_arguments {
  std::string input;
  std::string output;
  std::optional<std::string> title;
  std::size_t max_blocks = viewer::DEFAULT_MAX_BLOCKS;
};

int run_render(const render_arguments& arguments) {
  const auto format = viewer::format_of(arguments.output);
  if (!format) return kernel::report_usage_error(arguments.output + ": the output's extension must be .svg, .png, .html, .dot or .json");
  viewer::picture_request request;
  request.output_path = arguments.output;
  request.format = *format;
  request.title = arguments.title;
  request.max_blocks = arguments.max_blocks;
  const viewer::picture_outcome outcome = viewer::make_picture(arguments.input, request);
  if (outcome.status == viewer::picture_status::written) return 0;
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

static void add_render_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(
      "The output's extension chooses the format. A label shows at most 60 lines in a\n"
      "picture; a PNG is scaled down to 8000 pixels on its longer side (use SVG or HTML\n"
      "for large functions).\n\n"
      "Exit status: 0 when the file was written, 2 when it was not (nothing is left at\n"
      "the output path then).");
  auto arguments = std::make_shared<render_arguments>();
  command->add_option("GDL", arguments->input, "The GDL file")->required();
  command->add_option("--output,-o", arguments->output, "The file to write: .svg, .png, .html, .dot or .json")
      ->type_name("FILE")
      ->required();
  command->add_option("--title", arguments->title, "The picture's title instead of the graph's own")->type_name("T");
  add_max_blocks_option(*command, arguments->max_blocks);
  command->callback([arguments, &status] { status = run_render(*arguments); });
}

const command_entry RENDER_COMMAND{
    "render", "Draw a GDL file as a picture (.svg, .png, .html) or write it as .dot or .json",
    add_render_options};

}  // namespace cli
