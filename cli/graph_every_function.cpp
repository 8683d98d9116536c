/*
 * Runs the plug-in over the functions of one database, writing a GDL file for each graph and, if a
 * format is given, a picture too. graph_every_function prepares the folder and the global host,
 * then calls the plug-in's init and term entries around one every_function_run. That object
 * activates the plug-in function by function and sorts the outcomes into a tally. Pictures go
 * through a pool that reports back by callback, so such a function is counted when its picture
 * ends, not when its graph is written. The database must be installed before the run object is
 * built, since its constructor reads the host.
 */
#include "cli/graph_every_function.h"

#include <cstdio>
#include <filesystem>
#include <numeric>

#include "common/first_line.h"
#include "common/usage_error.h"
#include "loader/function_prefetch.h"
#include "kernel/plugin_host.h"
#include "common/progress_bar.h"
#include "plugin/plugin.h"
#include "viewer/gdl_reader.h"
#include "viewer/picture_pool.h"
#include "viewer/safe_file_name.h"

namespace cli {
namespace {

// A finished function adds to exactly one of these, so after a full run they sum to the number of
// functions. One that is not laid out still has its GDL file.
struct tally {
  std::size_t drawn = 0, declined = 0, failed = 0, not_laid_out = 0;
};

// With 10 functions, a tally of 7, 1, 0 and 2, folder "out" and a limit of 500 this gives "10
// functions: 7 drawn, 1 declined, 0 failed, 2 not laid out (more than 500 blocks), in out".
std::string summary(std::size_t functions, const tally& counts, const std::string& dir, std::size_t max_blocks) {
  std::string line = std::to_string(functions) + " functions: " + std::to_string(counts.drawn) + " drawn, " +
                     std::to_string(counts.declined) + " declined, " + std::to_string(counts.failed) + " failed";
  if (counts.not_laid_out > 0) {
    line += ", " + std::to_string(counts.not_laid_out) + " not laid out (more than " + std::to_string(max_blocks) +
            " blocks)";
  }
  return line + ", in " + dir;
}

class every_function_run {
 public:
  // The pool's callback captures this, so the object must not be copied or moved while pictures
  // are pending.
  every_function_run(const every_function_arguments& arguments, const std::vector<kernel::form_setting>& settings,
                     std::size_t max_blocks)
      : arguments_(arguments), settings_(settings), max_blocks_(max_blocks),
        progress_(kernel::host().db.functions.size()),
        pool_(arguments.jobs, [this](const viewer::picture_outcome& outcome) { count_picture(outcome); }) {}

  // The status, once every function had its turn.
  int run() {
    const std::size_t count = kernel::host().db.functions.size();
    std::vector<std::int32_t> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    // One function at a time: a batch holds only the items and texts of its
    // code and what the graphs reach beyond it.
    kernel::binary::function_prefetch prefetch(numbers, std::size_t{1024} * 1024);
    for (std::size_t i = 0; i < count; ++i) {
      prefetch.before(i);
      // A refused form ends the run at the first such function, with the usage error's status and
      // no summary.
      if (!graph_function(i)) return kernel::report_usage_error(*kernel::host().form_error);
    }
    // Pending pictures reach the counters only through count_picture, so the summary and the
    // status must come after this.
    pool_.finish_all();
    progress_.clear();
    say(summary(count, counts_, arguments_.output_dir, max_blocks_));
    // Declined functions and graphs too large to lay out do not make the run fail.
    return counts_.failed > 0 ? kernel::EXIT_NO_GRAPH : 0;
  }

 private:
  void say(const std::string& line) {
    // Takes the bar off the terminal first, so that the message does not run into it; the next
    // update draws it again.
    progress_.clear();
    (void)std::fprintf(stderr, "qtrell: %s\n", line.c_str());
  }

  // The bar counts functions done, pictures included.
  void one_more_done() { progress_.update(++done_); }

  // Reached from the pool for started pictures and directly from draw_picture when the GDL file
  // cannot be read back. Either way the function is finished here, so the bar moves on by one.
  void count_picture(const viewer::picture_outcome& outcome) {
    switch (outcome.status) {
      case viewer::picture_status::written: ++counts_.drawn; break;
      case viewer::picture_status::too_large: ++counts_.not_laid_out; break;
      case viewer::picture_status::failed: ++counts_.failed; break;
    }
    if (!outcome.message.empty()) say(outcome.message);  // why not drawn, or a note on how
    one_more_done();
  }

  // One activation; false when the form refuses the answers (it will for
  // every function alike).
  bool graph_function(std::size_t index) {
    const kernel::function& function = kernel::host().db.functions[index];
    const std::string stem = viewer::function_file_stem(function.start, function.name);
    const std::filesystem::path base = std::filesystem::path(arguments_.output_dir) / stem;

    kernel::ui_settings ui;
    ui.current_address = function.start;
    // The extension is appended as text because replacing it would cut a stem that holds a dot:
    // "a.b" would become "a.gdl".
    ui.output_path = base.string() + ".gdl";
    ui.settings = settings_;
    ui.echo_messages = false;
    ui.print_shown_paths = false;
    // An activation only: the init and term entries are called once, outside this loop.
    const kernel::plugin_outcome outcome = kernel::run_activation(PLUGIN, std::move(ui));

    const kernel::host_state& host = kernel::host();
    if (outcome == kernel::plugin_outcome::form_error) return false;
    if (outcome == kernel::plugin_outcome::failed_answer) {
      ++counts_.failed;
      say(stem + ": " + kernel::failed_answer_line(*host.failed_answer));
      one_more_done();
      return true;
    }
    // A graph file that could not be opened or written whole is a failure,
    // whatever the plug-in made of it.
    if (outcome == kernel::plugin_outcome::write_error || host.open_error) {
      ++counts_.failed;
      // write_error can be unset when open_error alone led here, so it is tested before it is
      // dereferenced.
      say(host.write_error ? *host.write_error : *host.open_error);
      one_more_done();
      return true;
    }
    if (outcome == kernel::plugin_outcome::no_graph) {
      ++counts_.declined;
      say(stem + ": " + kernel::first_line(host.messages, "the plug-in drew no graph"));
      one_more_done();
      return true;
    }
    // Without a picture the written graph completes the function; otherwise counting is left to
    // count_picture.
    if (!arguments_.view_format) {
      ++counts_.drawn;
      one_more_done();
      return true;
    }
    draw_picture(host.shown_graphs.back(), base.string() + "." + *arguments_.view_format);
    return true;
  }

  void draw_picture(const std::string& gdl_path, const std::string& picture_path) {
    const viewer::read_result read = viewer::read_gdl_file(gdl_path);
    if (!read.graph) {
      count_picture({viewer::picture_status::failed, read.error.line()});
      return;
    }
    viewer::picture_request request;
    request.output_path = picture_path;
    // The extension comes from --view-format, which the parser limits to three known formats, so
    // the result is dereferenced unchecked.
    request.format = *viewer::format_of(picture_path);
    // Read now, while the host still holds this function's activation; the next one replaces it.
    request.title = kernel::shown_function_title();
    request.max_blocks = max_blocks_;
    request.layout_limit = arguments_.layout_limit;
    pool_.add(viewer::start_picture(*read.graph, request));
  }

  // References, not copies: the caller's arguments and settings must outlive the run.
  const every_function_arguments& arguments_;
  const std::vector<kernel::form_setting>& settings_;
  std::size_t max_blocks_;
  tally counts_;
  std::size_t done_ = 0;
  kernel::progress_bar progress_;
  // Declared last because its callback uses the counters and the bar: they are built before the
  // pool and destroyed after it.
  viewer::picture_pool pool_;
};

}  // namespace

CLI::Option* every_function_arguments::add_options(CLI::App& command) {
  CLI::Option* all = command.add_flag("--all", enabled, "Draw every function, each into its own file in --output-dir");
  CLI::Option* dir = command.add_option("--output-dir", output_dir, "With --all: the folder for the graphs (made if missing)")
                         ->type_name("DIR");
  CLI::Option* format = command.add_option("--view-format", view_format, "With --all: also draw each graph as a picture")
                            ->type_name("svg|png|html")
                            ->check(CLI::IsMember({"svg", "png", "html"}));
  // The check applies to values given by the user, so "--jobs 0" is refused although 0 is the
  // default in the field.
  CLI::Option* workers = command.add_option("--jobs", jobs, "With --all: pictures drawn at once (default: one per processor)")
                             ->type_name("N")
                             ->check(CLI::PositiveNumber);
  // needs works in one direction only, so --all and --output-dir each have to name the other.
  all->needs(dir);
  dir->needs(all);
  format->needs(all);
  workers->needs(all);
  return all;
}

int graph_every_function(kernel::database db, const every_function_arguments& arguments,
                         const std::vector<kernel::form_setting>& settings, std::size_t max_blocks) {
  std::error_code error;
  // A folder that already exists is not an error.
  std::filesystem::create_directories(arguments.output_dir, error);
  if (error) return kernel::report_usage_error(arguments.output_dir + ": cannot make the folder: " + error.message());

  kernel::ui_settings ui;
  ui.echo_messages = false;
  kernel::install_database(std::move(db), std::move(ui));
  // Checked before any entry of the plug-in is called.
  if (PLUGIN.interface_version != PLUGIN_INTERFACE_VERSION) {
    return kernel::report_usage_error("the plug-in's interface version is " + std::to_string(PLUGIN.interface_version) +
                              ", not " + std::to_string(PLUGIN_INTERFACE_VERSION));
  }
  // Loaded once, as the host loads a plug-in; run once per function.
  if (PLUGIN.init_entry() == 0) {
    (void)std::fputs(kernel::host().messages.c_str(), stderr);
    // A plug-in that declines at init has drawn nothing, so all functions count as declined. The
    // term entry is not called on this path.
    const std::size_t count = kernel::host().db.functions.size();
    (void)std::fprintf(stderr, "qtrell: %s\n", summary(count, {.declined = count}, arguments.output_dir, max_blocks).c_str());
    return kernel::EXIT_NO_GRAPH;
  }
  // The run object is a temporary, destroyed with its pool at the end of this statement and thus
  // before the term entry is called. That entry also runs after a refused form.
  const int status = every_function_run(arguments, settings, max_blocks).run();
  PLUGIN.term_entry();
  return status;
}

}  // namespace cli
