// Building databases in code and installing them as the host's, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/database.h"
#include "kernel/host_state.h"

namespace test {

// A code item; its line is the mnemonic and operands as the host would
// show them without a disassembly line of its own.
kernel::item_record code(addr_t ea, std::uint32_t size, std::string mnemonic, addr_t target = NO_ADDR,
                  bool call = false, std::vector<std::string> operands = {});
kernel::item_record data(addr_t ea, std::uint32_t size);
// Everything every item of db shows, in address order (every region decoded).
std::vector<kernel::item_record> records_of(kernel::database& db);
// Everything the items of one of db's regions show.
std::vector<kernel::item_record> records_in(kernel::database& db, const kernel::region& r);
kernel::function function(addr_t start, addr_t end, std::string name = {});

// A user interface that answers with the defaults and keeps messages off the
// terminal (they still reach host().messages).
kernel::ui_settings quiet_ui(std::optional<addr_t> current_address = std::nullopt);

// Installs a database for the length of a scope, then an empty one.
class scoped_database {
 public:
  scoped_database() : scoped_database(kernel::database{}) {}
  explicit scoped_database(kernel::database db, kernel::ui_settings ui = quiet_ui());
  scoped_database(std::vector<kernel::item_record> items, std::vector<kernel::function> functions,
                  kernel::ui_settings ui = quiet_ui());
  ~scoped_database();
  scoped_database(const scoped_database&) = delete;
  scoped_database& operator=(const scoped_database&) = delete;

  [[nodiscard]] kernel::host_state& state() const { return kernel::host(); }
};

// The whole contents of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

}  // namespace test
