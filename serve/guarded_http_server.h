// httplib's server, held to what a server on a shared machine needs: a
// fixed number of worker threads, whatever the processor count; a request
// that must arrive whole within a deadline, so that clients sending a byte
// now and then cannot keep every worker waiting; and sockets closed in
// every program the server runs.
#pragma once

#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace server {

class guarded_http_server : public httplib::Server {
 public:
  guarded_http_server(std::size_t workers, std::chrono::milliseconds request_deadline);

  // Whether the client of the request this thread answers still waits for
  // its answer: false once it has closed its connection. True on a thread
  // that answers none.
  static bool client_waiting();

 private:
  bool process_and_close_socket(socket_t socket) override;

  std::chrono::milliseconds request_deadline_;
};

}  // namespace server
