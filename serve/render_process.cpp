#include "serve/render_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace server {
namespace {

constexpr std::size_t KEPT_ERROR_BYTES = 4096;
// How often a drawing asks whether it is still wanted.
constexpr int WANTED_CHECK_MS = 100;
// How long an abandoned drawing has to end after SIGTERM before SIGKILL.
constexpr int GRACE_CHECKS = 20;

// The last non-empty line, without the program's name.
std::string said(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const std::size_t newline = text.find_last_of('\n');
  if (newline != std::string::npos) text.erase(0, newline + 1);
  if (text.rfind("qtrell: ", 0) == 0) text.erase(0, 8);
  return text.empty() ? "the picture could not be drawn" : text;
}

// What the process group writes on `fd` until all of it has closed the
// pipe; the group is ended (SIGTERM, then SIGKILL) once `wanted` is false.
std::string read_until_closed(int fd, pid_t group, const std::function<bool()>& wanted, bool& abandoned) {
  std::string text;
  char buffer[1024];
  int checks_since_term = 0;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    const int got = ::poll(&ready, 1, WANTED_CHECK_MS);
    if (got < 0 && errno != EINTR) return text;
    if (got <= 0) {
      if (!abandoned && !wanted()) {
        abandoned = true;
        (void)::kill(-group, SIGTERM);
      } else if (abandoned && ++checks_since_term == GRACE_CHECKS) {
        (void)::kill(-group, SIGKILL);
      }
      continue;
    }
    const ssize_t read = ::read(fd, buffer, sizeof buffer);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return text;
    if (text.size() < KEPT_ERROR_BYTES) text.append(buffer, static_cast<std::size_t>(read));
  }
}

}  // namespace

rendered render_in_own_process(const std::string& qtrell, const render_job& job, const std::function<bool()>& wanted) {
  const std::string max_blocks = std::to_string(job.max_blocks);
  std::vector<std::string> arguments = {qtrell, "render", job.gdl_path, "--output", job.output_path,
                                        "--title", job.title, "--max-blocks", max_blocks};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {false, false, std::string("cannot make a pipe: ") + std::strerror(errno)};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&files, ends[1], STDERR_FILENO);
  // Whatever the server holds open (its sockets above all, some opened by
  // httplib without close-on-exec) stays the server's.
  posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
  // The server keeps interrupts blocked for a thread of its own; render
  // takes them as any command does. Its own group is ended as one, and
  // an interrupt at the terminal is the server's to pass on.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, qtrell.c_str(), &files, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (error != 0) {
    ::close(ends[0]);
    return {false, false, "cannot run " + qtrell + ": " + std::strerror(error)};
  }
  bool abandoned = false;
  const std::string errors = read_until_closed(ends[0], pid, wanted, abandoned);
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (abandoned) return {false, true, "nobody waits for the picture any more"};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, false, ""};
  if (WIFSIGNALED(status)) return {false, false, "the drawing process ended by signal " + std::to_string(WTERMSIG(status))};
  return {false, false, said(errors)};
}

}  // namespace server
