// A picture drawn by `qtrell render` in a process of its own. The server
// has many threads, and a process forked from it without exec could find
// a lock (the allocator's, the loader's) held by a thread that is not there
// any more; a fresh qtrell draws through the viewer as the command does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace server {

struct rendered {
  bool ok = false;
  bool abandoned = false;  // ended because nobody waited for it
  std::string message;     // when not ok: the one line render said
};

struct render_job {
  std::string gdl_path;
  std::string output_path;  // its extension says the format
  std::string title;
  std::size_t max_blocks = 0;
};

// Runs `QTRELL render` in a process group of its own, holding none of the
// server's files but its standard ones, and waits for it; ends the group
// (render and whatever it started) once `wanted` says nobody waits for the
// picture, asked every tenth of a second.
rendered render_in_own_process(const std::string& qtrell, const render_job& job, const std::function<bool()>& wanted);

}  // namespace server
