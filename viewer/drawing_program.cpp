#include "viewer/drawing_program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "viewer/sibling_program.h"
#include "viewer/write_all.h"

namespace viewer {
namespace {

// The text as a file in memory, read from its start: the program reads its
// standard input whole before it draws, and nobody has to feed it.
bool make_standard_input(std::string_view text) {
  const int fd = ::memfd_create("qtrell-dot", 0);
  if (fd < 0) return false;
  // Writing leaves the offset at the end, and the duplicate shares that offset: without the rewind
  // the program would read nothing.
  const bool made = write_all(fd, text) && ::lseek(fd, 0, SEEK_SET) == 0 && ::dup2(fd, STDIN_FILENO) >= 0;
  ::close(fd);
  return made;
}

}  // namespace

std::string drawing_program() {
  const char* chosen = std::getenv("QTRELL_DRAW_PROGRAM");
  // A variable set to nothing counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : sibling_program("qtrell-draw");
}

std::string become_drawing_program(std::string_view dot, const drawing_job& job) {
  if (!make_standard_input(dot)) return std::string("cannot hand the graph to the drawing program: ") + std::strerror(errno);
  std::string program = drawing_program();
  std::string format = job.format, suffix = job.temporary_suffix, output_path = job.output_path, title = job.title;
  char* const argv[] = {program.data(), format.data(), suffix.data(), output_path.data(), title.data(), nullptr};
  ::execv(program.c_str(), argv);
  return "cannot run the drawing program " + program + ": " + std::strerror(errno);
}

}  // namespace viewer
