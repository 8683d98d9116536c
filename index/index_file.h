// An index file: a SQLite database of the functions of many binaries
// (docs/index.md has its tables). Every file goes in whole, in one
// transaction, or not at all, so a run stopped at any moment leaves whole
// files only; readers never see a file half added.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "index/indexed_records.h"

namespace SQLite {
class Database;
class Statement;
}

namespace indexing {

inline constexpr int INDEX_VERSION = 2;

// A failure of the index file, with the one line that says what is wrong.
class index_error : public std::exception {
 public:
  explicit index_error(std::string line) : line_(std::move(line)) {}
  [[nodiscard]] const char* what() const noexcept override { return line_.c_str(); }

 private:
  std::string line_;
};

struct index_summary {
  std::uint64_t files = 0;
  std::uint64_t functions = 0;
  std::uint64_t named_functions = 0;
  std::uint64_t bytes = 0;  // the file's size on disk
};

// A function found in the index.
struct found_function {
  std::int64_t id = 0;
  std::string file;
  sha256_digest file_sha256{};
  addr_t start = 0;
  std::string name;
  bool own_name = false;
  std::uint32_t code_crc = 0;
  std::optional<sketch> similarity;
  std::vector<addr_t> callees;  // their starts, first call first
};

enum class open_mode { read, write };

class index_file {
 public:
  // Creates the file when writing to a path that does not exist yet.
  // Throws index_error for a file that is no index, is damaged, or was
  // written by a later version.
  index_file(const std::string& path, open_mode mode);
  ~index_file();
  index_file(const index_file&) = delete;
  index_file& operator=(const index_file&) = delete;

  [[nodiscard]] bool holds(const sha256_digest& sha256) const;
  // Adds the file and its functions in one transaction.
  void add(const indexed_file& file, std::span<const indexed_function> functions);
  // Adds every file of another index that this one does not hold; returns
  // how many it added.
  std::uint64_t merge(const std::string& shard_path);
  [[nodiscard]] index_summary summary() const;

  // Functions of this digest of their texts without branch targets, and
  // how many of them have this text digest too (they come first, those of
  // this code CRC first of all).
  struct text_matches {
    std::vector<found_function> functions;
    std::size_t same_text = 0;
  };
  [[nodiscard]] text_matches with_blind_text(const std::array<unsigned char, 16>& blind_digest,
                                             const std::string& text_digest, std::uint32_t code_crc) const;
  // Functions sharing a band of this sketch, and those of their
  // target-blind texts, with their sketches.
  [[nodiscard]] std::vector<found_function> alike(const sketch& s) const;
  // The function of this id; nullopt when there is none.
  [[nodiscard]] std::optional<found_function> function_by_id(std::int64_t id) const;
  // The function that starts at `start` in the file of function `near`
  // (whose functions have consecutive ids in address order).
  [[nodiscard]] std::optional<found_function> function_beside(std::int64_t near, addr_t start) const;

 private:
  // The statement of this SQL, prepared once and reset for its next use.
  SQLite::Statement& prepared(const std::string& sql) const;

  std::string path_;
  std::unique_ptr<SQLite::Database> db_;
  // Searches run the same few statements thousands of times: preparing
  // them took as long as running them.
  mutable std::map<std::string, std::unique_ptr<SQLite::Statement>, std::less<>> statements_;
};

}  // namespace indexing
