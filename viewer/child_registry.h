// The drawing processes of this process and the files they write: when it
// is stopped by a signal, they end with it and their files go.
#pragma once

#include <string>
#include <sys/types.h>

namespace viewer {

// In a child, just after fork: it is killed when the thread that made it
// ends (the process that made it, for the commands). Returns false when
// that process is gone already.
bool end_with_parent(pid_t parent) noexcept;

// A child to end, and the file it may leave half-written, when this process
// is stopped; forgotten once it has been waited for.
void remember_child(pid_t pid, const std::string& part_path) noexcept;
void forget_child(pid_t pid) noexcept;

// Kills every remembered child and removes its file. Safe in a signal
// handler; does nothing in a process forked from this one.
void end_remembered_children() noexcept;

// SIGTERM, SIGINT and SIGHUP first end the remembered children, then stop
// this process as they would have.
void end_children_on_stop_signals();

}  // namespace viewer
