// The graphs the page asks for, each drawn once: the plug-in's activation
// on the host's thread gives the GDL file, `qtrell render` in a process of
// its own lays it out and draws its picture. Both are kept for the last few (function, answers)
// asked for, so that going back and forth costs nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/picture.h"
#include "serve/drawing_slots.h"
#include "serve/graph_answers.h"
#include "serve/host_queue.h"

namespace server {

enum class graph_outcome { shown, no_graph, failed };

struct drawn_graph {
  graph_outcome outcome = graph_outcome::failed;
  std::string message;  // why there is no graph: one line
  std::string gdl;      // the file as the plug-in wrote it
  std::string title;    // "main at 004016d5"
  // Of the graph read back from the file; the graph itself is not kept (a
  // large function's takes megabytes, and its GDL file says it all).
  std::size_t blocks = 0;
  std::size_t edges = 0;
};

struct drawn_picture {
  viewer::picture_status status = viewer::picture_status::failed;
  std::string message;     // unless written
  std::string bytes;       // when written
  bool abandoned = false;  // not drawn because nobody waited for it: not kept
};

class graph_store {
 public:
  // Files come and go in `work_dir`, which is the server's own; `qtrell`
  // draws the pictures.
  graph_store(host_queue& queue, std::string work_dir, std::size_t max_blocks, std::string qtrell);

  std::shared_ptr<const drawn_graph> graph(std::int32_t number, const graph_answers& answers);
  // A picture of a graph that was shown; laid out above the block limit
  // only when the answers force it. Given up as soon as `wanted` is false
  // or the store stops.
  std::shared_ptr<const drawn_picture> picture(std::int32_t number, const graph_answers& answers,
                                               viewer::output_format format, const std::function<bool()>& wanted);
  [[nodiscard]] std::size_t max_blocks() const { return max_blocks_; }
  // Ends every drawing and gives up every picture waited for, now and later.
  void stop() { stopping_ = true; }

 private:
  struct entry {
    std::mutex graph_mutex;
    std::shared_ptr<const drawn_graph> graph;
    std::mutex picture_mutex;
    std::map<std::pair<viewer::output_format, bool>, std::shared_ptr<const drawn_picture>> pictures;
  };

  std::shared_ptr<entry> entry_for(const std::string& key);
  drawn_graph activate(std::int32_t number, const graph_answers& answers);
  drawn_picture draw(const drawn_graph& graph, viewer::output_format format, bool forced,
                     const std::function<bool()>& wanted);

  host_queue& queue_;
  std::string work_dir_;
  std::size_t max_blocks_;
  std::string qtrell_;
  std::mutex entries_mutex_;
  std::list<std::pair<std::string, std::shared_ptr<entry>>> entries_;  // the latest used first
  // Four pictures drawn at once, one of them always free for a small graph.
  drawing_slots drawing_{4, 1};
  std::atomic<bool> stopping_{false};
  unsigned next_picture_ = 0;
};

}  // namespace server
