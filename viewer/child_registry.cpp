#include "viewer/child_registry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace viewer {
namespace {

// A fixed table, as a signal handler may read it: no allocation, no lock.
// A slot is claimed by its pid; its path is written before the pid is
// published and read only after.
struct child_slot {
  std::atomic<pid_t> pid{0};
  std::array<char, 4096> part_path{};
};

constexpr std::size_t SLOTS = 256;  // beyond: the child still dies with its parent
std::array<child_slot, SLOTS> children;
std::atomic<pid_t> owner{0};

constexpr std::array<int, 3> STOP_SIGNALS = {SIGTERM, SIGINT, SIGHUP};

void on_stop_signal(int signal) {
  end_remembered_children();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(signal, &fallback, nullptr);
  (void)::raise(signal);
}

}  // namespace

bool end_with_parent(pid_t parent) noexcept {
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return ::getppid() == parent;
}

void remember_child(pid_t pid, const std::string& part_path) noexcept {
  owner.store(::getpid());
  for (child_slot& slot : children) {
    if (slot.pid.load() != 0) continue;
    pid_t free = 0;
    // Claimed with a pid no process has, then published with the real one.
    if (!slot.pid.compare_exchange_strong(free, -1)) continue;
    const std::size_t length = std::min(part_path.size(), slot.part_path.size() - 1);
    std::memcpy(slot.part_path.data(), part_path.data(), length);
    slot.part_path[length] = '\0';
    slot.pid.store(pid);
    return;
  }
}

void forget_child(pid_t pid) noexcept {
  for (child_slot& slot : children) {
    pid_t expected = pid;
    if (pid > 0 && slot.pid.compare_exchange_strong(expected, -1)) {
      slot.part_path[0] = '\0';
      slot.pid.store(0);
      return;
    }
  }
}

void end_remembered_children() noexcept {
  if (owner.load() != ::getpid()) return;
  for (child_slot& slot : children) {
    const pid_t pid = slot.pid.load();
    if (pid <= 0) continue;
    (void)::kill(pid, SIGKILL);
    (void)::waitpid(pid, nullptr, 0);  // gone before its file goes: it cannot make it again
    if (slot.part_path[0] != '\0') (void)::unlink(slot.part_path.data());
  }
}

void end_children_on_stop_signals() {
  owner.store(::getpid());
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal : STOP_SIGNALS) (void)::sigaction(signal, &action, nullptr);
}

}  // namespace viewer
