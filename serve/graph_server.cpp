#include "serve/graph_server.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <httplib.h>
#include <sys/socket.h>

#include "kernel/host_state.h"
#include "serve/function_index.h"
#include "serve/function_survey.h"
#include "serve/graph_store.h"
#include "serve/host_queue.h"
#include "serve/json_views.h"
#include "serve/page_files.h"

namespace server {
namespace {

constexpr const char* PAGE_POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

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

struct graph_server::state {
  server_settings settings;
  std::string work_dir = make_work_dir();
  function_index index{kernel::host().db};
  function_survey survey{index.functions().size()};
  host_queue queue{[this] { return survey.survey_next(); }};
  graph_store store{queue, work_dir, settings.max_blocks, settings.qtrell};
  httplib::Server http;
  std::atomic<bool> run_started{false}, stop_requested{false}, listening_over{false};

  explicit state(server_settings given) : settings(std::move(given)) { add_routes(); }

  ~state() {
    queue.stop();
    if (!work_dir.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(work_dir, ignored);
    }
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
      send_json(response, function_view_json(index, survey, *number, *graph, *answers, settings.max_blocks));
    });
    http.Get(R"(/graph/([0-9A-Fa-f]{1,8})\.(gdl|svg|png))",
             [this](const httplib::Request& request, httplib::Response& response) {
               const auto number = function_of(request, response);
               if (!number) return;
               const auto answers = answers_of(request, response);
               if (answers) send_graph_file(response, *number, *answers, request.matches[2].str());
             });
    // Anything but GET (and HEAD, which httplib answers as GET without the
    // body) is refused before any request body is read.
    http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
      if (request.method == "GET" || request.method == "HEAD") {
        // Nothing is compressed: on this machine's network it only costs
        // time, and httplib's Brotli takes seconds over a list of 63,000
        // functions. The request is httplib's own, not const, object.
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
      }
      response.set_header("Allow", "GET, HEAD");
      send_text(response, 405, "the server only answers GET");
      return httplib::Server::HandlerResponse::Handled;
    });
    // SO_REUSEADDR only: httplib's own SO_REUSEPORT would let a second
    // server listen on a port that is in use, and share its requests.
    http.set_socket_options([](int socket) {
      int yes = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_read_timeout(5);
    http.set_payload_max_length(0);
    http.set_exception_handler([](const httplib::Request&, httplib::Response& response, const std::exception_ptr&) {
      send_text(response, 500, "the server could not answer this request");
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (response.body.empty()) send_text(response, response.status, "no such page");
    });
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
      response.set_header("X-Content-Type-Options", "nosniff");
    });
  }

  void send_graph_file(httplib::Response& response, std::int32_t number, const graph_answers& answers,
                       const std::string& kind) {
    // A function the plug-in drew no graph of has no files either.
    const auto graph = store.graph(number, answers);
    if (graph->outcome != graph_outcome::shown) return send_text(response, 422, graph->message);
    if (kind == "gdl") return response.set_content(graph->gdl, "text/plain; charset=utf-8");
    const auto format = kind == "svg" ? viewer::output_format::svg : viewer::output_format::png;
    const auto picture = store.picture(number, answers, format);
    switch (picture->status) {
      case viewer::picture_status::written:
        return response.set_content(picture->bytes, kind == "svg" ? "image/svg+xml" : "image/png");
      case viewer::picture_status::too_large:
        return send_text(response, 409, picture->message);
      case viewer::picture_status::failed:
        return send_text(response, 500, picture->message);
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
  while (state_->run_started && !state_->http.is_running() && !state_->listening_over) std::this_thread::yield();
  state_->http.stop();
  state_->queue.stop();
}

void graph_server::wait_until_surveyed() const { state_->survey.wait_until_complete(); }

const std::string& graph_server::work_dir() const { return state_->work_dir; }

}  // namespace server
