#include "serve/graph_server.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>

#include "kernel/host_state.h"
#include "serve/function_index.h"
#include "serve/function_survey.h"
#include "serve/graph_store.h"
#include "serve/guarded_http_server.h"
#include "serve/host_names.h"
#include "serve/host_queue.h"
#include "serve/json_views.h"
#include "serve/page_files.h"

// The request screening below changes httplib's request in place and
// relies on when httplib reads it; the keep-alive loop of
// guarded_http_server is httplib's own. Both were written for this version.
static_assert(std::string_view(CPPHTTPLIB_VERSION).starts_with("0.11."),
              "check graph_server's screening and guarded_http_server against this cpp-httplib");

namespace server {
namespace {

// The requests answered at once. A browser keeps six connections to a
// server; the rest wait for pictures and activations. Fixed, so that the
// number of slow clients it takes to shut everyone out is not that of the
// machine's processors.
constexpr std::size_t WORKER_THREADS = 16;

constexpr const char* PAGE_POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// Everything else (pictures, graph files, JSON) runs nothing and shows
// nothing of elsewhere, even when opened on its own.
constexpr const char* FILE_POLICY = "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; sandbox";

// A folder of the server's own under $TMPDIR, removed when it stops.
std::string make_work_dir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qtrell-serve-XXXXXX";
  return ::mkdtemp(pattern.data()) ? pattern : "";
}

void send_text(httplib::Response& response, int status, const std::string& line) {
  response.status = status;
  response.set_content(line + "\n", "text/plain; charset=utf-8");
}

void send_json(httplib::Response& response, const std::string& json) {
  response.set_header("Cache-Control", "no-store");
  response.set_content(json, "application/json");
}

std::vector<std::pair<std::string, std::string>> parameters_of(const httplib::Request& request) {
  return {request.params.begin(), request.params.end()};
}

}  // namespace

// Members in the order they depend on each other: the queue's background
// step reads the survey, the store hands its work to the queue, the HTTP
// server's routes use all of them. They are destroyed the other way round,
// and the queue is stopped first of all, so that no step or job runs on a
// member already gone.
struct graph_server::state {
  server_settings settings;
  std::string work_dir = make_work_dir();
  function_index index{kernel::host().db};
  function_survey survey{index.functions().size()};
  host_queue queue{[this] { return survey.survey_next(); }};
  graph_store store{queue, work_dir, settings.max_blocks, settings.qtrell};
  guarded_http_server http{WORKER_THREADS, settings.request_deadline};
  std::mutex index_matches_mutex;
  std::map<std::int32_t, std::vector<indexed_match>> index_matches_found;
  std::string bound_address;  // as given to bind()
  int bound_port = 0;
  std::atomic<bool> run_started{false}, stop_requested{false}, listening_over{false};

  explicit state(server_settings given) : settings(std::move(given)) { add_routes(); }

  ~state() {
    queue.stop();
    if (!work_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(work_dir, ignored);
    }
  }

  // Each function's matches in the index, looked up once on the host's
  // thread; nullopt without an index.
  std::optional<std::vector<indexed_match>> index_matches_of(std::int32_t number) {
    if (!settings.index_matches) return std::nullopt;
    {
      const std::lock_guard lock(index_matches_mutex);
      if (const auto found = index_matches_found.find(number); found != index_matches_found.end()) return found->second;
    }
    auto matches = queue.run<std::vector<indexed_match>>([this, number] { return settings.index_matches(number); });
    if (!matches) return std::vector<indexed_match>{};
    // A match in the served file links only to a function the list holds.
    for (indexed_match& m : *matches) m.here = m.here && index.find(hex_address(m.start)).has_value();
    const std::lock_guard lock(index_matches_mutex);
    return index_matches_found.emplace(number, std::move(*matches)).first->second;
  }

  // The function a path names, or a 404 said.
  std::optional<std::int32_t> function_of(const httplib::Request& request, httplib::Response& response) {
    const std::optional<std::int32_t> number = index.find(request.matches[1].str());
    if (!number) send_text(response, 404, "no function starts at " + request.matches[1].str().substr(0, 8));
    return number;
  }

  // The answers a query string gives, or a 400 said.
  std::optional<graph_answers> answers_of(const httplib::Request& request, httplib::Response& response) {
    parsed_answers parsed = parse_answers(parameters_of(request));
    if (!parsed.answers) send_text(response, 400, parsed.error);
    return parsed.answers;
  }

  bool no_parameters(const httplib::Request& request, httplib::Response& response) {
    if (request.params.empty()) return true;
    send_text(response, 400, "this page takes no parameters");
    return false;
  }

  void send_page_file(httplib::Response& response, std::string_view name) {
    const std::optional<page_file> file = find_page_file(name);
    if (!file) return send_text(response, 404, "no such file");
    response.set_header("Content-Security-Policy", PAGE_POLICY);
    response.set_content(std::string(file->content), media_type_of(name));
  }

  void add_routes() {
    http.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
      if (no_parameters(request, response)) send_page_file(response, "index.html");
    });
    http.Get(R"(/page/([a-z]+\.(?:js|css)))", [this](const httplib::Request& request, httplib::Response& response) {
      if (no_parameters(request, response)) send_page_file(response, request.matches[1].str());
    });
    // A function's own address: the same page, which reads its view from the path.
    http.Get(R"(/function/([0-9A-Fa-f]{1,8}))", [this](const httplib::Request& request, httplib::Response& response) {
      if (function_of(request, response) && answers_of(request, response)) send_page_file(response, "index.html");
    });
    http.Get("/api/functions", [this](const httplib::Request& request, httplib::Response& response) {
      if (no_parameters(request, response)) {
        send_json(response, function_list_json(index, survey, settings.binary_name, settings.max_blocks));
      }
    });
    http.Get("/api/progress", [this](const httplib::Request& request, httplib::Response& response) {
      if (no_parameters(request, response)) send_json(response, progress_json(survey));
    });
    http.Get(R"(/api/function/([0-9A-Fa-f]{1,8}))", [this](const httplib::Request& request, httplib::Response& response) {
      const auto number = function_of(request, response);
      if (!number) return;
      const auto answers = answers_of(request, response);
      if (!answers) return;
      queue.run<bool>([this, n = *number] {
        survey.survey(n);
        return true;
      });
      const auto graph = store.graph(*number, *answers);
      send_json(response, function_view_json(index, survey, *number, *graph, *answers, settings.max_blocks,
                                             index_matches_of(*number)));
    });
    http.Get(R"(/graph/([0-9A-Fa-f]{1,8})\.(gdl|svg|png))",
             [this](const httplib::Request& request, httplib::Response& response) {
               const auto number = function_of(request, response);
               if (!number) return;
               const auto answers = answers_of(request, response);
               if (answers) send_graph_file(response, *number, *answers, request.matches[2].str());
             });
    http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      return screened(request, response) ? httplib::Server::HandlerResponse::Unhandled
                                         : httplib::Server::HandlerResponse::Handled;
    });
    // SO_REUSEADDR only: httplib's own SO_REUSEPORT would let a second
    // server listen on a port that is in use, and share its requests.
    // The listening socket is closed in every program the server runs (a
    // browser that xdg-open starts would keep the port in use otherwise).
    http.set_socket_options([](int socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      (void)::fcntl(socket, F_SETFD, FD_CLOEXEC);
    });
    http.set_payload_max_length(0);
    http.set_exception_handler([](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
      send_text(response, 500, "the server could not answer this request");
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (response.body.empty()) {
        send_text(response, response.status, response.status == 404 ? "no such page" : "the request cannot be answered");
      }
    });
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Content-Type-Options", "nosniff");
      // One answer is the whole file: a request for many ranges of it
      // would multiply its size.
      response.set_header("Accept-Ranges", "none");
      if (!response.has_header("Content-Security-Policy")) response.set_header("Content-Security-Policy", FILE_POLICY);
    });
  }

  // Whether a request goes on to its route; if not, its answer is made.
  bool screened(const httplib::Request& request, httplib::Response& response) {
    const bool own_host = request.get_header_value_count("Host") == 1 &&
                          is_own_host(request.get_header_value("Host"), {bound_address, request.local_addr, bound_port});
    if (!own_host) {
      send_text(response, 403, "this server answers only requests to " + bound_address);
      return false;
    }
    // Anything but GET (and HEAD, which httplib answers as GET without the
    // body) is refused before any request body is read.
    if (request.method != "GET" && request.method != "HEAD") {
      response.set_header("Allow", "GET, HEAD");
      send_text(response, 405, "the server only answers GET");
      return false;
    }
    // The request is httplib's own, not const, object, and it reads these
    // after this handler (the check at the top of this file pins the
    // version that does).
    auto& own = const_cast<httplib::Request&>(request);
    // Nothing is compressed: on this machine's network it only costs time,
    // and httplib's Brotli takes seconds over a list of 63,000 functions.
    own.headers.erase("Accept-Encoding");
    // Every answer is whole (Accept-Ranges: none).
    own.headers.erase("Range");
    own.ranges.clear();
    return true;
  }

  void send_graph_file(httplib::Response& response, std::int32_t number, const graph_answers& answers,
                       const std::string& kind) {
    // A function the plug-in drew no graph of has no files either.
    const auto graph = store.graph(number, answers);
    if (graph->outcome != graph_outcome::shown) return send_text(response, 422, graph->message);
    if (kind == "gdl") return response.set_content(graph->gdl, "text/plain; charset=utf-8");
    const auto format = kind == "svg" ? viewer::output_format::svg : viewer::output_format::png;
    const auto picture = store.picture(number, answers, format, guarded_http_server::client_waiting);
    switch (picture->status) {
      case viewer::picture_status::written:
        return response.set_content(picture->bytes, kind == "svg" ? "image/svg+xml" : "image/png");
      case viewer::picture_status::too_large:
        return send_text(response, 409, picture->message);
      case viewer::picture_status::failed:
        return send_text(response, picture->abandoned ? 503 : 500, picture->message);
    }
  }
};

graph_server::graph_server(server_settings settings) : state_(std::make_unique<state>(std::move(settings))) {}

graph_server::~graph_server() { stop(); }

std::optional<int> graph_server::bind(const std::string& address, int port, std::string& error) {
  if (state_->work_dir.empty()) {
    error = "cannot make a folder for the graphs in the temporary folder";
    return std::nullopt;
  }
  const int bound = port == 0 ? state_->http.bind_to_any_port(address)
                              : (state_->http.bind_to_port(address, port) ? port : -1);
  if (bound <= 0) {
    error = "cannot listen on " + address + " port " + std::to_string(port);
    return std::nullopt;
  }
  state_->bound_address = address;
  state_->bound_port = bound;
  return bound;
}

void graph_server::run() {
  state_->run_started = true;
  if (!state_->stop_requested) state_->http.listen_after_bind();
  state_->listening_over = true;
}

void graph_server::stop() {
  // A stop while run() is about to listen waits for the listening to
  // begin, so that it is never lost; a run() that has not begun sees it.
  state_->stop_requested = true;
  state_->store.stop();
  while (state_->run_started && !state_->http.is_running() && !state_->listening_over) std::this_thread::yield();
  state_->http.stop();
  state_->queue.stop();
}

void graph_server::wait_until_surveyed() const { state_->survey.wait_until_complete(); }

const std::string& graph_server::work_dir() const { return state_->work_dir; }

}  // namespace server
