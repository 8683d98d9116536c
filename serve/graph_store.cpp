/*
 * Draws a function's graph and its pictures on demand and keeps the results in a short list,
 * latest used first, under the function number and its answers. A picture request first gets the
 * graph, then writes its GDL text to a file, waits for a drawing slot and has another process
 * render it. The list's mutex is held only for short steps; each entry has one mutex for its graph
 * and one for its pictures, held while they are made, so equal requests wait for one result and
 * other functions are not blocked by them.
 */
#include "serve/graph_store.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "common/first_line.h"
#include "kernel/host_state.h"
#include "kernel/plugin_host.h"
#include "plugin/plugin.h"
#include "viewer/gdl_reader.h"
#include "viewer/whole_file.h"
#include "serve/render_process.h"

namespace server {
namespace {

// Graphs kept; a large function's picture is megabytes.
constexpr std::size_t KEPT_GRAPHS = 16;
// Above this many blocks a layout takes seconds (400 blocks 0.6 s, 800
// blocks 4.4 s), and waits for a slot that large layouts may take.
constexpr std::size_t LARGE_LAYOUT_BLOCKS = 300;

bool write_whole_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a full disk may show only here; the state is tested afterwards.
  // A failed open also ends as false.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

graph_store::graph_store(host_queue& queue, std::string work_dir, std::size_t max_blocks, std::string qtrell)
    : queue_(queue), work_dir_(std::move(work_dir)), max_blocks_(max_blocks), qtrell_(std::move(qtrell)) {}

std::shared_ptr<graph_store::entry> graph_store::entry_for(const std::string& key) {
  std::lock_guard lock(entries_mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      // splice relinks the node without copying it, so the iterator stays valid for the return
      // below.
      entries_.splice(entries_.begin(), entries_, it);
      return it->second;
    }
  }
  // The new entry is empty; the caller fills it under the entry's own mutexes, after this lock is
  // released.
  entries_.emplace_front(key, std::make_shared<entry>());
  if (entries_.size() > KEPT_GRAPHS) entries_.pop_back();  // its users keep their own share
  return entries_.front().second;
}

std::shared_ptr<const drawn_graph> graph_store::graph(std::int32_t number, const graph_answers& answers) {
  const std::shared_ptr<entry> kept = entry_for(std::to_string(number) + "?" + answers.key());
  // Held through the activation: a second request for the same key waits here, then finds the
  // graph made.
  std::lock_guard lock(kept->graph_mutex);
  if (!kept->graph) {
    std::optional<drawn_graph> drawn =
        queue_.run<drawn_graph>([this, number, &answers] { return activate(number, answers); });
    // Not stored in the entry, unlike the failures activate() reports, which are kept and given
    // again without another activation.
    if (!drawn) return std::make_shared<drawn_graph>(drawn_graph{graph_outcome::failed, "the server is stopping", "", "", 0, 0});
    kept->graph = std::make_shared<const drawn_graph>(std::move(*drawn));
  }
  return kept->graph;
}

// On the host's thread: one activation, as `qtrell graph --set` runs it.
drawn_graph graph_store::activate(std::int32_t number, const graph_answers& answers) {
  const kernel::function& function = kernel::host().db.functions[static_cast<std::size_t>(number)];
  // One fixed name is enough, because activations run one at a time on the host's thread and the
  // shown files are removed before the next.
  const std::string gdl_path = work_dir_ + "/graph.gdl";
  kernel::ui_settings ui;
  ui.current_address = function.start;
  ui.output_path = gdl_path;
  ui.settings = answers.settings();
  ui.echo_messages = false;
  ui.print_shown_paths = false;

  // Starts out as failed, so the branches that set only a message report a failure; no_graph and
  // shown are set explicitly.
  drawn_graph drawn;
  const kernel::plugin_outcome outcome = kernel::run_activation(PLUGIN, std::move(ui));
  const kernel::host_state& host = kernel::host();
  if (outcome == kernel::plugin_outcome::form_error) {
    drawn.message = *host.form_error;
  } else if (outcome == kernel::plugin_outcome::failed_answer) {
    drawn.message = kernel::failed_answer_line(*host.failed_answer);
  } else if (outcome != kernel::plugin_outcome::graph_shown) {
    drawn.outcome = graph_outcome::no_graph;
    drawn.message = kernel::first_line(host.messages, "the plug-in drew no graph");
  } else if (std::optional<std::string> text = viewer::read_whole_file(host.shown_graphs.back())) {
    // The text is parsed to prove it readable and to count blocks and edges; only the text itself
    // is kept.
    viewer::read_result read = viewer::read_gdl(*text, "the graph file");
    if (read.graph) {
      drawn.outcome = graph_outcome::shown;
      drawn.gdl = std::move(*text);
      drawn.title = kernel::shown_function_title();
      drawn.blocks = read.graph->nodes.size();
      drawn.edges = read.graph->edges.size();
    } else {
      drawn.message = read.error.line();
    }
  } else {
    drawn.message = "cannot read the graph file the plug-in wrote";
  }
  // Only the last shown graph was read, but all of them are removed.
  for (const std::string& path : host.shown_graphs) (void)std::remove(path.c_str());
  // What the activation decoded (the function, and what it reached beyond)
  // is decoded again when asked for: held, it would grow with every
  // function browsed to the whole binary's items. The survey's batch goes
  // too; the rest of it is decoded as its functions are reached.
  kernel::host().db.release_regions(0, NO_ADDR);
  return drawn;
}

std::shared_ptr<const drawn_picture> graph_store::picture(std::int32_t number, const graph_answers& answers,
                                                          viewer::output_format format,
                                                          const std::function<bool()>& wanted) {
  const std::shared_ptr<const drawn_graph> shown = graph(number, answers);
  if (shown->outcome != graph_outcome::shown) {
    return std::make_shared<drawn_picture>(drawn_picture{viewer::picture_status::failed, shown->message, ""});
  }
  // The force flag matters only above the limit. With a limit of 500, a graph of 120 blocks has
  // one picture per format whether forced or not, while one of 800 has a refusal and a forced
  // picture kept separately.
  const bool forced = answers.force_layout && shown->blocks > max_blocks_;
  const std::shared_ptr<entry> kept = entry_for(std::to_string(number) + "?" + answers.key());
  // One lock covers all formats of this entry, so an SVG and a PNG of the same graph are drawn one
  // after the other.
  std::lock_guard lock(kept->picture_mutex);
  // The first use of a format and flag creates a null slot in the map; the reference lets the
  // result be stored there below.
  std::shared_ptr<const drawn_picture>& picture = kept->pictures[{format, forced}];
  if (picture) return picture;
  const auto still_wanted = [this, &wanted] { return !stopping_ && wanted(); };
  auto drawn = std::make_shared<const drawn_picture>(draw(*shown, format, forced, still_wanted));
  // Refusals and failures are kept as well. An abandoned drawing leaves the slot null, so the next
  // request tries again.
  if (!drawn->abandoned) picture = drawn;
  return drawn;
}

drawn_picture graph_store::draw(const drawn_graph& shown, viewer::output_format format, bool forced,
                                const std::function<bool()>& wanted) {
  const std::size_t blocks = shown.blocks;
  if (blocks > max_blocks_ && !forced) {
    return {viewer::picture_status::too_large,
            "not laid out: " + std::to_string(blocks) + " blocks, more than " + std::to_string(max_blocks_) +
                " (Graphviz would take long)",
            ""};
  }
  std::string stem;
  {
    // Borrows the list's mutex to guard the counter, so pictures drawn at the same time get
    // different file names.
    std::lock_guard lock(entries_mutex_);
    stem = work_dir_ + "/picture-" + std::to_string(next_picture_++);
  }
  // The last value is the larger of the two: with a limit of 500, a forced graph of 800 blocks
  // passes 800 and one of 120 passes 500.
  render_job job{stem + ".gdl", stem + "." + viewer::extension_of(format), shown.title, std::max(blocks, max_blocks_)};
  // The status is failed until a picture has been read back. Each branch below leads on to the two
  // removals at the end, whether or not the files were made.
  drawn_picture drawn;
  if (!write_whole_file(job.gdl_path, shown.gdl)) {
    drawn.message = "cannot write " + job.gdl_path;
  } else if (std::optional<drawing_slots::slot> slot = drawing_.take(blocks > LARGE_LAYOUT_BLOCKS, wanted); !slot) {
    drawn.message = "nobody waits for the picture any more";
    drawn.abandoned = true;
  } else {
    // The slot was declared in the condition above and lives to the end of this chain, so it is
    // held while the process renders and the picture is read.
    const rendered result = render_in_own_process(qtrell_, job, wanted);
    if (!result.ok) {
      drawn.message = result.message;
      drawn.abandoned = result.abandoned;
    } else if (std::optional<std::string> bytes = viewer::read_whole_file(job.output_path)) {
      drawn = {viewer::picture_status::written, "", std::move(*bytes)};
    } else {
      drawn.message = "cannot read the picture that was drawn";
    }
  }
  (void)std::remove(job.gdl_path.c_str());
  (void)std::remove(job.output_path.c_str());
  return drawn;
}

}  // namespace server
