// The graph server under abuse over loopback: requests that name another
// site, many ranges, clients that trickle their requests, pictures nobody
// waits for, and the sockets and processes it must not leave to others.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/serve/served_sample.h"
#include "tests/support/sample_pe.h"
#include "tests/support/temp_path.h"

namespace {

using namespace std::chrono_literals;
using test::served_sample;

constexpr const char* MAIN = "004016d5";
// Far above anything the server needs when it works; only a fault waits this long.
constexpr auto GENEROUS = 30s;

// A client connection made by hand, to send what httplib's client would not.
class raw_connection {
 public:
  explicit raw_connection(int port) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval timeout{std::chrono::seconds(GENEROUS).count(), 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~raw_connection() { close(); }
  raw_connection(const raw_connection&) = delete;
  raw_connection& operator=(const raw_connection&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  bool send(std::string_view text) {
    return ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Everything the server sends until it closes the connection.
  std::string read_all() {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Whether the server closes the connection (within the receive timeout),
  // whatever it says first.
  bool closed_by_server() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
      if (got == 0) return true;
      if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
  }
  void close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

 private:
  int socket_;
  bool connected_ = false;
};

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A stand-in for qtrell that the server runs to draw: a shell script.
std::string write_script(const test::scoped_directory& dir, const std::string& body) {
  const std::string path = dir.file("fake-qtrell");
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path;
}

// The pid a script wrote to `path`, once it has.
pid_t wait_for_pid(const std::string& path) {
  const auto until = std::chrono::steady_clock::now() + GENEROUS;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(path);
    pid_t pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool gone_soon(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + GENEROUS;
  while (!process_gone(pid) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return process_gone(pid);
}

TEST(GraphServerAbuse, AnswersOnlyRequestsThatNameItsOwnAddress) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  const std::string port = std::to_string(served.port());
  const struct {
    std::string headers;
    const char* status;
  } cases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", "HTTP/1.1 200 OK"},
      {"Host: localhost:" + port + "\r\n", "HTTP/1.1 200 OK"},
      {"Host: [::1]:" + port + "\r\n", "HTTP/1.1 200 OK"},
      {"Host: evil.example:" + port + "\r\n", "HTTP/1.1 403 Forbidden"},
      {"Host: 127.0.0.1\r\n", "HTTP/1.1 403 Forbidden"},
      {"Host: 127.0.0.1:" + std::to_string(served.port() + 1) + "\r\n", "HTTP/1.1 403 Forbidden"},
      {"", "HTTP/1.1 403 Forbidden"},
      {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    raw_connection connection(served.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.send("GET /api/functions HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n"));
    const std::string answer = connection.read_all();
    EXPECT_EQ(status_line(answer), c.status);
    const bool listed = answer.find("_main") != std::string::npos;
    EXPECT_EQ(listed, std::string(c.status).ends_with("200 OK"));
  }
}

TEST(GraphServerAbuse, EveryAnswerIsWholeWhateverRangesAreAsked) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  const httplib::Result plain = served.get("/page/app.js");
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->status, 200);
  EXPECT_EQ(plain->get_header_value("Accept-Ranges"), "none");

  std::string many = "bytes=0-";  // the whole file, 2,500 times over
  for (int i = 1; i < 2500; ++i) many += ",0-";
  for (const std::string& range : {std::string("bytes=0-9"), std::string("bytes=-5"), many}) {
    SCOPED_TRACE(range.substr(0, 40));
    httplib::Client client = served.client();
    const httplib::Result ranged = client.Get("/page/app.js", {{"Range", range}});
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->status, 200);
    EXPECT_EQ(ranged->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_TRUE(ranged->body == plain->body) << ranged->body.substr(0, 200);
  }
}

TEST(GraphServerAbuse, PicturesAndFilesRunNothingWhenOpenedOnTheirOwn) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  for (const std::string kind : {"svg", "png", "gdl"}) {
    SCOPED_TRACE(kind);
    const httplib::Result file = served.get(std::string("/graph/") + MAIN + "." + kind);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->status, 200);
    const std::string policy = file->get_header_value("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("sandbox"), std::string::npos) << policy;
  }
  const std::string page_policy = served.get("/")->get_header_value("Content-Security-Policy");
  EXPECT_NE(page_policy.find("default-src 'self'"), std::string::npos) << page_policy;
}

// Each slow client sends one byte of its request now and then, as long as
// the server listens to it and the test lets it: one per worker thread
// and more, which without a deadline for the whole request would hold
// every worker for as long as they keep sending.
TEST(GraphServerAbuse, ClientsThatTrickleTheirRequestsShutNobodyOut) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  server::server_settings settings{"sample.exe", 2000, QTRELL_EXE};
  settings.request_deadline = 1s;
  served_sample served(std::move(settings), test::sample_database());
  constexpr std::size_t slow_clients = 24;  // more than the server's 16 workers
  std::atomic<bool> done{false};
  std::atomic<std::size_t> cut_off{0}, started{0};
  std::vector<std::thread> tricklers;
  for (std::size_t i = 0; i < slow_clients; ++i) {
    tricklers.emplace_back([&] {
      raw_connection connection(served.port());
      const std::string request = "GET /api/functions HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(4000, 'x');
      std::size_t sent = 0;
      bool sending = connection.send(request.substr(sent++, 1));
      ++started;
      while (sending && !done && sent < request.size()) {
        std::this_thread::sleep_for(200ms);
        sending = connection.send(request.substr(sent++, 1));
      }
      if (connection.closed_by_server()) ++cut_off;
    });
  }
  while (started < slow_clients) std::this_thread::sleep_for(10ms);

  httplib::Client client = served.client();
  client.set_read_timeout(std::chrono::seconds(GENEROUS).count());
  const httplib::Result answered = client.Get("/api/progress");
  done = true;
  for (std::thread& trickler : tricklers) trickler.join();
  ASSERT_TRUE(answered) << httplib::to_string(answered.error());
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(cut_off, slow_clients);
}

// While a connection is open, every socket of the server (those on its
// port) is closed in the programs it starts, and a drawing program it
// starts holds no socket at all.
TEST(GraphServerAbuse, DrawingProgramsHoldNoSocketOfTheServer) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory dir;
  const std::string listing = dir.file("fds");
  const std::string script =
      write_script(dir, "ls -l /proc/$$/fd > " + listing + "\necho 'qtrell: listed' >&2\nexit 1\n");
  served_sample served(server::server_settings{"sample.exe", 2000, script}, test::sample_database());

  httplib::Client client = served.client();
  client.set_keep_alive(true);
  const httplib::Result failed = client.Get((std::string("/graph/") + MAIN + ".svg").c_str());
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_NE(failed->body.find("listed"), std::string::npos) << failed->body;
  std::ifstream in(listing);
  const std::string fds((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(fds.find("pipe:"), std::string::npos) << fds;  // its standard error
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;

  std::size_t server_sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0 || own.sin_family != AF_INET ||
        ntohs(own.sin_port) != served.port()) {
      continue;
    }
    ++server_sockets;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "socket " << fd;
  }
  EXPECT_GE(server_sockets, 2u);  // listening, and the open connection
}

TEST(GraphServerAbuse, APictureNobodyWaitsForIsNotDrawnOn) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory dir;
  const std::string pid_file = dir.file("pid");
  const std::string script = write_script(dir, "echo $$ > " + pid_file + ".new\nmv " + pid_file + ".new " + pid_file +
                                                   "\nexec sleep 600\n");
  served_sample served(server::server_settings{"sample.exe", 2000, script}, test::sample_database());

  raw_connection browser(served.port());
  ASSERT_TRUE(browser.connected());
  ASSERT_TRUE(browser.send(std::string("GET /graph/") + MAIN + ".svg HTTP/1.1\r\nHost: 127.0.0.1:" +
                           std::to_string(served.port()) + "\r\n\r\n"));
  const pid_t drawing = wait_for_pid(pid_file);
  ASSERT_GT(drawing, 0);
  browser.close();  // the page moved on
  EXPECT_TRUE(gone_soon(drawing));
  std::filesystem::remove(pid_file);

  // A stop ends every drawing before it returns.
  std::thread waiting([&] { (void)served.get(std::string("/graph/") + MAIN + ".png"); });
  const pid_t second = wait_for_pid(pid_file);
  ASSERT_GT(second, 0);
  served.stop();
  EXPECT_TRUE(process_gone(second));
  waiting.join();
}

}  // namespace
