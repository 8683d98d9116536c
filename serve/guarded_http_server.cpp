#include "serve/guarded_http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace server {
namespace {

using clock = std::chrono::steady_clock;

// A wait for a request is cut into slices this long, so that every worker
// sees a stop of the server soon.
constexpr std::chrono::milliseconds WAIT_SLICE{100};
// How long one write may wait for a client that reads nothing.
constexpr std::chrono::seconds WRITE_STALL{5};

// The numeric address and port of one end of a connection.
void address_of(socket_t socket, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(socket, generic, &length) : ::getsockname(socket, generic, &length)) != 0) return;
  std::array<char, NI_MAXHOST> host{};
  if (::getnameinfo(generic, length, host.data(), host.size(), nullptr, 0, NI_NUMERICHOST) != 0) return;
  ip = host.data();
  if (address.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

// One connection's requests, each of which must arrive whole by its
// deadline, and their answers.
class deadline_stream final : public httplib::Stream {
 public:
  deadline_stream(socket_t socket, const std::atomic<socket_t>& listening) : socket_(socket), listening_(listening) {}

  // The next request is to arrive by `deadline`, its first byte before
  // `idle_until`; false when it does not begin in time.
  bool expect_request(clock::time_point idle_until, clock::time_point deadline) {
    deadline_ = deadline;
    return buffered_ < filled_ || readable_before(std::min(idle_until, deadline));
  }

  bool is_readable() const override { return buffered_ < filled_ || readable_before(deadline_); }
  bool is_writable() const override {
    pollfd ready{socket_, POLLOUT, 0};
    return poll_again(ready, std::chrono::duration_cast<std::chrono::milliseconds>(WRITE_STALL)) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (buffered_ == filled_) {
      if (!readable_before(deadline_)) return -1;
      ssize_t got = 0;
      do {
        got = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) return got;
      buffered_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    const std::size_t taken = std::min(size, filled_ - buffered_);
    std::copy_n(buffer_.data() + buffered_, taken, ptr);
    buffered_ += taken;
    return static_cast<ssize_t>(taken);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent = 0;
    do {
      sent = ::send(socket_, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(socket_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(socket_, false, ip, port); }
  socket_t socket() const override { return socket_; }

  // The client has closed its end (a browser does when the page no longer
  // wants the answer).
  [[nodiscard]] bool client_gone() const {
    pollfd ready{socket_, POLLRDHUP, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

 private:
  static int poll_again(pollfd& ready, std::chrono::milliseconds timeout) {
    int got = 0;
    do {
      got = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    } while (got < 0 && errno == EINTR);
    return got;
  }

  // Whether bytes come before `deadline` and before the server stops.
  [[nodiscard]] bool readable_before(clock::time_point deadline) const {
    for (;;) {
      if (listening_ == INVALID_SOCKET) return false;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{socket_, POLLIN, 0};
      const int got = poll_again(ready, std::min(left, WAIT_SLICE));
      if (got != 0) return got > 0;  // a closed or failed socket is readable: the read says which
    }
  }

  socket_t socket_;
  const std::atomic<socket_t>& listening_;
  clock::time_point deadline_ = clock::now();
  std::array<char, 4096> buffer_{};
  std::size_t buffered_ = 0;  // the next byte to give
  std::size_t filled_ = 0;
};

// The connection this worker thread answers, if any.
thread_local const deadline_stream* answered_connection = nullptr;

class answering {
 public:
  explicit answering(const deadline_stream& stream) { answered_connection = &stream; }
  ~answering() { answered_connection = nullptr; }
  answering(const answering&) = delete;
  answering& operator=(const answering&) = delete;
};

}  // namespace

guarded_http_server::guarded_http_server(std::size_t workers, std::chrono::milliseconds request_deadline)
    : request_deadline_(request_deadline) {
  // httplib takes the queue it is given as its own.
  new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
}

bool guarded_http_server::client_waiting() { return !answered_connection || !answered_connection->client_gone(); }

// The keep-alive loop of httplib's own, over a stream whose reads end at the
// request's deadline instead of after each byte's own timeout.
bool guarded_http_server::process_and_close_socket(socket_t socket) {
  // httplib accepts without SOCK_CLOEXEC: no program started from now on
  // may hold the client's connection.
  (void)::fcntl(socket, F_SETFD, FD_CLOEXEC);
  bool answered = false;
  {
    deadline_stream stream(socket, svr_sock_);
    const answering marked(stream);
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
      const auto now = clock::now();
      if (!stream.expect_request(now + std::chrono::seconds(keep_alive_timeout_sec_), now + request_deadline_)) break;
      bool closed = false;
      answered = process_request(stream, left == 1, closed, nullptr);
      if (!answered || closed) break;
    }
  }
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
  return answered;
}

}  // namespace server
