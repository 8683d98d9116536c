/*
 * Runs the graph server inside the test process. The constructor installs the database, starts the
 * plugin and binds a free port, and only then starts the thread that runs the server, so the port
 * is known before any client is made. Teardown goes the other way: stop, join, destroy the server,
 * end the plugin.
 */
#include "tests/serve/served_sample.h"

#include <gtest/gtest.h>

#include "loader/binary_loader.h"
#include "loader/function_ends.h"
#include "kernel/host_state.h"
#include "plugin/plugin.h"
#include "tests/support/sample_pe.h"

namespace test {

kernel::database sample_database() {
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary(QTRELL_SAMPLE_PE, {});
  EXPECT_TRUE(loaded.db) << loaded.error;
  if (!loaded.db) return {};
  kernel::binary::settle_function_ends(*loaded.db);  // as the serve command does
  return std::move(*loaded.db);
}

served_sample::served_sample(std::size_t max_blocks, kernel::database db)
    : served_sample(server::server_settings{"sample.exe", max_blocks, QTRELL_EXE}, std::move(db)) {}

served_sample::served_sample(server::server_settings settings, kernel::database db) {
  kernel::ui_settings ui;
  ui.echo_messages = false;
  ui.print_shown_paths = false;
  kernel::install_database(std::move(db), std::move(ui));
  EXPECT_EQ(PLUGIN.init_entry(), 1);
  server_ = std::make_unique<server::graph_server>(std::move(settings));
  std::string error;
  const std::optional<int> port = server_->bind("127.0.0.1", 0, error);
  EXPECT_TRUE(port) << error;
  port_ = port.value_or(0);
  thread_ = std::thread([this] { server_->run(); });
}

void served_sample::stop() {
  server_->stop();
  // A test may have called stop already, and joining a thread twice would throw.
  if (thread_.joinable()) thread_.join();
}

served_sample::~served_sample() {
  stop();
  server_.reset();
  PLUGIN.term_entry();
}

httplib::Client served_sample::client() const {
  httplib::Client made("127.0.0.1", port_);
  made.set_read_timeout(60);
  return made;
}

}  // namespace test
