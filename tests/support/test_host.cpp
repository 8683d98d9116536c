/*
 * Builds item and function records from a few values, reads records back out of a database, and
 * installs databases in the process's one host. A test makes items with code and data, hands them
 * to scoped_database, and the host holds them until that object's destructor puts an empty
 * database in their place.
 */
#include "tests/support/test_host.h"

#include <fstream>
#include <sstream>

namespace test {

kernel::item_record code(addr_t ea, std::uint32_t size, std::string mnemonic, addr_t target, bool call,
                  std::vector<std::string> operands) {
  // The bytes are zeros, as many as the item's size. A test that cares about the content replaces
  // them afterwards.
  kernel::item_record made{.ea = ea,
                    .size = size,
                    .flags = kernel::FLAGS_CODE,
                    .bytes = std::string(size, '\0'),
                    .mnemonic = std::move(mnemonic),
                    .operands = std::move(operands),
                    .line = {},
                    .target = target,
                    .call = call};
  // Built from made's own fields, because the arguments have been moved from by now.
  made.line = kernel::default_line(made.mnemonic, made.operands);
  return made;
}

kernel::item_record data(addr_t ea, std::uint32_t size) {
  return kernel::item_record{.ea = ea,
                      .size = size,
                      .flags = kernel::FLAGS_DATA,
                      .bytes = std::string(size, '\0'),
                      .mnemonic = {},
                      .operands = {},
                      .line = {},
                      .target = NO_ADDR,
                      .call = false};
}

std::vector<kernel::item_record> records_of(kernel::database& db) {
  // Decoding comes first, so that the regions walked below hold all their items.
  db.decode_all();
  std::vector<kernel::item_record> records;
  for (const kernel::region& r : db.regions) {
    for (kernel::item_record& x : records_in(db, r)) records.push_back(std::move(x));
  }
  return records;
}

std::vector<kernel::item_record> records_in(kernel::database& db, const kernel::region& r) {
  std::vector<kernel::item_record> records;
  for (const kernel::item& x : r.items) records.push_back(db.record_of(x));
  return records;
}

kernel::function function(addr_t start, addr_t end, std::string name) {
  return kernel::function{.start = start, .end = end, .name = std::move(name)};
}

kernel::ui_settings quiet_ui(std::optional<addr_t> current_address) {
  kernel::ui_settings ui;
  ui.current_address = current_address;
  ui.echo_messages = false;
  return ui;
}

scoped_database::scoped_database(kernel::database db, kernel::ui_settings ui) {
  kernel::install_database(std::move(db), std::move(ui));
}

// The items and functions become a database here, and the other constructor installs it.
scoped_database::scoped_database(std::vector<kernel::item_record> items,
                                 std::vector<kernel::function> functions, kernel::ui_settings ui)
    : scoped_database(kernel::database::from_items(std::move(items), std::move(functions)),
                      std::move(ui)) {}

// The host outlives the test, so without this the next one would start with these items and
// settings.
scoped_database::~scoped_database() { kernel::install_database(kernel::database{}, quiet_ui()); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

}  // namespace test
