/*
 * Turns one matched pair of functions into a folder of files: a GDL graph and an SVG picture for
 * each side, and one HTML page that shows both. A name is resolved to a pair, each build is loaded
 * and drawn in turn, the two block lists are paired, and that pairing decides the fill of the
 * nodes and the data for the page. The plug-in works on the one database installed in the host, so
 * the sides are drawn strictly one after the other. What later steps need is copied into a
 * drawn_side or read back from the GDL file.
 */
#include "cli/diff_view.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <span>

#include "cli/diff_view_data.h"
#include "common/usage_error.h"
#include "common/first_line.h"
#include "common/hex_text.h"
#include "kernel/host_state.h"
#include "matching/analysed_functions.h"
#include "matching/block_pairing.h"
#include "kernel/plugin_host.h"
#include "common/printable_name.h"
#include "plugin/plugin.h"
#include "viewer/child_registry.h"
#include "viewer/gdl_reader.h"
#include "viewer/picture.h"
#include "viewer/safe_file_name.h"
#include "viewer/side_by_side_page.h"
#include "viewer/whole_file.h"

namespace cli {
namespace {

namespace matching = kernel::matching;

// The pictures and the page's legend both take their colours from these three constants, so a
// changed value stays in step in both.
constexpr viewer::rgb UNCHANGED_FILL{232, 232, 232};
constexpr viewer::rgb CHANGED_FILL{255, 210, 127};
constexpr viewer::rgb ADDED_FILL{168, 230, 161};

viewer::rgb fill_of(matching::block_change change) {
  switch (change) {
    case matching::block_change::unchanged: return UNCHANGED_FILL;
    case matching::block_change::changed: return CHANGED_FILL;
    case matching::block_change::added: return ADDED_FILL;
  }
  // Reached only by a value that is none of the enumerators; such a block is drawn as unchanged.
  return UNCHANGED_FILL;
}

// One side of the pair, drawn by the plug-in into its GDL file.
struct drawn_side {
  // Read twice after drawing, by graph_of for the labels and by svg_of for the picture, so the
  // file has to stay in place until both are done.
  std::string gdl_path;
  std::string title;  // "main at 004016d5"
  // The order matters: pair_blocks answers by position in this list, and fills_by_title and the
  // page's data look a block's change up by the same index.
  std::vector<matching::block_text> blocks;
};

// Either side is set and error is empty, or side is empty and error holds the line to report.
// Callers test side.
struct side_result {
  std::optional<drawn_side> side;
  std::string error;
};

// Finds the index by an exact match on the start; an address inside a function gives nullopt. The
// index is the number that analyse_functions takes, and it holds only for the database now
// installed.
std::optional<std::int32_t> number_of(addr_t start) {
  const auto& functions = kernel::host().db.functions;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    if (functions[i].start == start) return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

// The blocks' texts from the plug-in's own analysis of the one function.
std::vector<matching::block_text> analysed_blocks(std::int32_t number) {
  std::vector<matching::block_text> blocks;
  const std::int32_t numbers[] = {number};
  (void)matching::analyse_functions(
      std::span<const std::int32_t>(numbers),
      [&](const function_graph& graph, const kernel::digested_texts& digested) {
        // block_texts_of reads the digested texts as well as the graph, which is why the options
        // ask to keep them. One thread is enough for one function.
        blocks = matching::block_texts_of(graph, digested);
      },
      {.keep_digested = true, .threads = 1, .after_analysis = {}});
  return blocks;
}

// Loads the build again (the matching let it go), analyses the function and
// runs the plug-in once on it, as `graph` does with the form's defaults.
side_result draw_side(const std::string& path, const load_options& load, addr_t start, const std::string& gdl_path) {
  load_result loaded = load_database(path, load);
  if (!loaded.db) return {.side = std::nullopt, .error = loaded.error};
  // The first install only serves the analysis, so it has no output path; the activation further
  // down gets settings of its own.
  kernel::ui_settings quiet;
  quiet.echo_messages = false;
  // The database is moved into the host, so loaded.db must not be read from here on. number_of
  // looks in the host and therefore has to come after this line.
  kernel::install_database(std::move(*loaded.db), std::move(quiet));
  const auto number = number_of(start);
  if (!number) return {.side = std::nullopt, .error = path + ": no function starts at " + kernel::hex8(start)};

  // The texts are taken while this build is still installed; the empty database installed at the
  // end would leave nothing to analyse.
  drawn_side side{.gdl_path = gdl_path, .title = {}, .blocks = analysed_blocks(*number)};
  // An init_entry of 0 means that the plug-in declines this database; the host's first message
  // line then serves as the reason.
  if (PLUGIN.init_entry() == 0) {
    return {.side = std::nullopt, .error = path + ": " + kernel::first_line(kernel::host().messages, "the plug-in declined")};
  }
  kernel::ui_settings ui;
  // The current address is how the plug-in learns which function to draw: there is no user to
  // place a cursor, so it is set to the function's start.
  ui.current_address = start;
  ui.output_path = gdl_path;
  ui.echo_messages = false;
  ui.print_shown_paths = false;
  const kernel::plugin_outcome outcome = kernel::run_activation(PLUGIN, std::move(ui));
  // The title, the messages and both failures are copied out here, before term_entry and the empty
  // database below end this run in the host.
  side.title = kernel::shown_function_title();
  const std::string messages = kernel::host().messages;
  const auto write_error = kernel::host().write_error;
  const auto failed_answer = kernel::host().failed_answer;
  PLUGIN.term_entry();
  // An empty database takes the place of this build's, so that the next side does not load while
  // this one is still installed.
  kernel::install_database({});
  // The checks go from the particular to the general: a file that could not be written or an
  // answer that failed says more than "drew no graph". A failed answer rejects the side even if a
  // graph was shown.
  if (write_error) return {.side = std::nullopt, .error = *write_error};
  if (failed_answer) return {.side = std::nullopt, .error = path + ": " + kernel::failed_answer_line(*failed_answer)};
  if (outcome != kernel::plugin_outcome::graph_shown) {
    return {.side = std::nullopt, .error = path + ": " + kernel::first_line(messages, "the plug-in drew no graph")};
  }
  return {.side = std::move(side), .error = {}};
}

// Node titles are the blocks' starts, as the plug-in writes them.
std::map<std::string, viewer::rgb> fills_by_title(const std::vector<matching::block_text>& blocks,
                                                  const std::vector<matching::block_change>& changes) {
  std::map<std::string, viewer::rgb> fills;
  // A block at 0x401000 gets the key "00401000". The two lists run in parallel, so changes needs
  // an entry for each block.
  for (std::size_t i = 0; i < blocks.size(); ++i) fills[kernel::hex8(blocks[i].start)] = fill_of(changes[i]);
  return fills;
}

// The SVG picture of one side, read back whole; nullopt after reporting why not.
std::optional<std::string> svg_of(const drawn_side& side, const std::map<std::string, viewer::rgb>& fills,
                                  const std::string& svg_path) {
  viewer::picture_request request;
  request.output_path = svg_path;
  request.format = viewer::output_format::svg;
  request.title = side.title;
  request.fills = fills;
  const viewer::picture_outcome outcome = viewer::make_picture(side.gdl_path, request);
  // Any status but written ends the side here, and the line is already reported, so the caller
  // only has to return its exit status.
  if (outcome.status != viewer::picture_status::written) {
    kernel::report_usage_error(outcome.message);
    return std::nullopt;
  }
  if (!outcome.message.empty()) kernel::report_line(outcome.message);  // drawn, with a note on how
  std::optional<std::string> text = viewer::read_whole_file(svg_path);
  if (!text) kernel::report_usage_error(svg_path + ": cannot read the picture back");
  return text;
}

// The side's GDL file read back, for the blocks' labels; nullopt after
// reporting why not.
std::optional<viewer::gdl_graph> graph_of(const drawn_side& side) {
  viewer::read_result read = viewer::read_gdl_file(side.gdl_path);
  if (!read.graph) {
    kernel::report_usage_error(read.error.line());
    return std::nullopt;
  }
  return std::move(*read.graph);
}

// The whole page under a name of its own, then renamed: never half a page.
bool write_page(const std::string& path, const std::string& html) {
  // The answer is the reason for a failure as text; an empty one means the page is in place.
  const std::string why = viewer::write_whole_file(path, {}, html);
  if (why.empty()) return true;
  kernel::report_usage_error(path + ": " + why);
  return false;
}

// "0x00401000, 0x00402000": where the functions of this name start.
std::vector<addr_t> starts_named(const std::vector<matching::function_fingerprint>& functions, const std::string& name) {
  std::vector<addr_t> starts;
  for (const matching::function_fingerprint& f : functions) {
    if (f.name == name) starts.push_back(f.start);
  }
  return starts;
}

// The separator goes in front of each start after the first, so none trails, and an empty list
// gives an empty text.
std::string listed(const std::vector<addr_t>& starts) {
  std::string list;
  for (const addr_t start : starts) list += (list.empty() ? "0x" : ", 0x") + kernel::hex8(start);
  return list;
}

// The pair whose old or new function has this name, or the one line that
// says why there is none.
struct found_pair {
  // Points into the match state's own pairs, so it is usable only while that state lives. It is
  // null whenever error is set.
  const matching::matched_pair* pair = nullptr;
  std::string error;
};

// Looks in three steps: refuse a name that is ambiguous within a build, search the pairs, and only
// then work out why no pair was found. The names are compared as stored; the printable form goes
// into the messages alone.
found_pair find_pair(const matching::match_state& state, const std::string& name) {
  const auto& old_functions = state.old_table().functions;
  const auto& new_functions = state.new_table().functions;
  const std::string shown = kernel::printable_name(name);
  // A name that several functions of one build share chooses none of them.
  for (const auto& [build, functions] : {std::pair{"OLD", &old_functions}, std::pair{"NEW", &new_functions}}) {
    // This has to come before the search of the pairs, which would otherwise quietly take the
    // first of several. A name held once in OLD and twice in NEW is refused too, with the two NEW
    // starts listed.
    const std::vector<addr_t> starts = starts_named(*functions, name);
    if (starts.size() > 1) {
      return {nullptr, std::to_string(starts.size()) + " functions are named " + shown + " in " + build + ", at " +
                           listed(starts) + "; the pair to view needs a name that one function of each build has"};
    }
  }
  // By now the name occurs at most once in each build. The two sides of a pair may be named
  // differently, so either one may match; if the name belongs to two different pairs, the one
  // earlier in the list is taken.
  for (const matching::matched_pair& p : state.pairs()) {
    if (old_functions[p.old_index].name == name || new_functions[p.new_index].name == name) return {&p, {}};
  }
  const auto named = [&](const std::vector<matching::function_fingerprint>& functions) {
    return std::any_of(functions.begin(), functions.end(), [&](const auto& f) { return f.name == name; });
  };
  // No pair carries the name at this point, so a function found in a table under it is one without
  // a partner.
  if (named(old_functions)) return {nullptr, shown + " is only in OLD: it has no partner in NEW to compare with"};
  if (named(new_functions)) return {nullptr, shown + " is only in NEW: it has no partner in OLD to compare with"};
  return {nullptr, "no function named " + shown + " in OLD or NEW"};
}

}  // namespace

int view_matched_pair(const diff_view_request& request, const matching::match_state& state) {
  viewer::end_children_on_stop_signals();
  const found_pair found = find_pair(state, request.function_name);
  if (found.pair == nullptr) return kernel::report_usage_error(found.error);
  const matching::function_fingerprint& old_f = state.old_table().functions[found.pair->old_index];
  const matching::function_fingerprint& new_f = state.new_table().functions[found.pair->new_index];

  std::error_code error;
  // The overload with an error code reports a failure instead of throwing. A folder that already
  // exists is no error.
  std::filesystem::create_directories(request.output_dir, error);
  if (error) return kernel::report_usage_error(request.output_dir + ": cannot make the folder: " + error.message());
  const std::filesystem::path dir(request.output_dir);
  // The prefixes keep the two sides' files apart when start and name are the same in both builds,
  // as for a function that did not move.
  const std::string old_stem = (dir / ("old-" + viewer::function_file_stem(old_f.start, old_f.name))).string();
  const std::string new_stem = (dir / ("new-" + viewer::function_file_stem(new_f.start, new_f.name))).string();

  const side_result old_side = draw_side(request.old_path, request.load, old_f.start, old_stem + ".gdl");
  if (!old_side.side) return kernel::report_usage_error(old_side.error);
  const side_result new_side = draw_side(request.new_path, request.load, new_f.start, new_stem + ".gdl");
  if (!new_side.side) return kernel::report_usage_error(new_side.error);

  // Both lists of texts are needed at once here, so the pairing waits until both sides are drawn;
  // the colours in turn wait for the pairing.
  const matching::block_changes changes = matching::pair_blocks(old_side.side->blocks, new_side.side->blocks);
  // graph_of and svg_of have reported their own failure, so only the status is returned below; a
  // second report would break the rule of one line.
  const auto old_graph = graph_of(*old_side.side);
  if (!old_graph) return kernel::EXIT_USAGE;
  const auto new_graph = graph_of(*new_side.side);
  if (!new_graph) return kernel::EXIT_USAGE;
  const auto old_svg = svg_of(*old_side.side, fills_by_title(old_side.side->blocks, changes.old_blocks), old_stem + ".svg");
  if (!old_svg) return kernel::EXIT_USAGE;
  const auto new_svg = svg_of(*new_side.side, fills_by_title(new_side.side->blocks, changes.new_blocks), new_stem + ".svg");
  if (!new_svg) return kernel::EXIT_USAGE;

  // The page's data is built from pointers to old_graph and new_graph, which live until the end of
  // this function. view_data_json returns finished text, so nothing in the page refers back to
  // them.
  const viewer::side_by_side page{
      .title = "OLD " + old_side.side->title + " \u2192 NEW " + new_side.side->title,
      .left_caption = "OLD " + old_side.side->title + " (" + request.old_path + ")",
      .right_caption = "NEW " + new_side.side->title + " (" + request.new_path + ")",
      .left_svg = *old_svg,
      .right_svg = *new_svg,
      .legend = {{UNCHANGED_FILL, "unchanged: the same instructions on the other side"},
                 {CHANGED_FILL, "changed: only in OLD (edited or gone)"},
                 {ADDED_FILL, "added: only in NEW"}},
      .data_json = view_data_json({.entry = old_f.start, .graph = &*old_graph, .blocks = old_side.side->blocks},
                                  {.entry = new_f.start, .graph = &*new_graph, .blocks = new_side.side->blocks},
                                  changes)};
  // Named after the name that was asked for, not after a side: a pair whose two names differ gives
  // a different page file for each of them.
  const std::string page_path = (dir / (viewer::safe_file_name(request.function_name) + ".html")).string();
  if (!write_page(page_path, viewer::side_by_side_page(page))) return kernel::EXIT_USAGE;
  // Printed only once the page is in place, so a script may open whatever path it reads. The flush
  // brings out a write error that the buffered printf would not show.
  std::printf("%s\n", page_path.c_str());
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

}  // namespace cli
