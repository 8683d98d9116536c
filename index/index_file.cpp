#include "index/index_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "index/index_schema.h"

namespace indexing {
namespace {

// A second writer waits this long for the first before it gives up.
constexpr int BUSY_TIMEOUT_MS = 10'000;
// At most this much of an index is mapped into memory (address space, not
// memory: the pages stay the kernel's page cache).
constexpr std::int64_t MAPPED_BYTES = std::int64_t{1} << 34;
// The pages SQLite keeps parsed, at most this many KiB (its default is
// 2 MB, which a search over millions of functions reads past at once).
constexpr std::int64_t CACHED_KIB = std::int64_t{64} * 1024;

// The first 64 bits of a digest, big-endian, as SQLite's signed integer:
// among millions of functions two chance-equal ones are still unlikely
// (one in 10^7 over 1.7 million), and the index keeps 8 bytes, not 16.
std::int64_t digest_key(std::span<const unsigned char> digest) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8 && i < digest.size(); ++i) key = key << 8 | digest[i];
  return static_cast<std::int64_t>(key);
}

// The first 32 bits of the text digest, signed, which SQLite keeps in 4
// bytes: it is only ever compared among functions of one target-blind
// text (its 64-bit key found them), where a chance collision is one in
// 4 billion.
std::int32_t text_key(const std::string& hex) {
  std::uint32_t key = 0;
  for (std::size_t i = 0; i + 1 < hex.size() && i < 8; i += 2) {
    key = key << 8 | static_cast<std::uint32_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return static_cast<std::int32_t>(key);
}

// A name made up from the start ("sub_401000") is kept as NULL and made
// again when read: most functions of a stripped file have one.
std::string made_up_name(addr_t start) {
  char name[16];
  (void)std::snprintf(name, sizeof name, "sub_%X", start);
  return name;
}

// Each callee's distance from the function's start, zigzag-encoded as a
// little-endian base-128 varint: mostly 2 or 3 bytes, not 4.
std::string callee_bytes(addr_t start, const std::vector<addr_t>& callees) {
  std::string bytes;
  for (const addr_t callee : callees) {
    const std::int64_t distance = static_cast<std::int64_t>(callee) - static_cast<std::int64_t>(start);
    std::uint64_t zigzag = (static_cast<std::uint64_t>(distance) << 1) ^ static_cast<std::uint64_t>(distance >> 63);
    do {
      const auto low = static_cast<unsigned char>(zigzag & 0x7f);
      zigzag >>= 7;
      bytes.push_back(static_cast<char>(zigzag != 0 ? low | 0x80 : low));
    } while (zigzag != 0);
  }
  return bytes;
}

std::vector<addr_t> callees_from_bytes(addr_t start, const SQLite::Column& column) {
  std::vector<addr_t> callees;
  const auto* data = static_cast<const unsigned char*>(column.getBlob());
  const auto size = static_cast<std::size_t>(column.getBytes());
  std::uint64_t zigzag = 0;
  unsigned shift = 0;
  for (std::size_t i = 0; i < size && shift < 64; ++i) {
    zigzag |= static_cast<std::uint64_t>(data[i] & 0x7f) << shift;
    shift += 7;
    if ((data[i] & 0x80) != 0) continue;
    const auto distance = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
    callees.push_back(static_cast<addr_t>(static_cast<std::int64_t>(start) + distance));
    zigzag = 0;
    shift = 0;
  }
  return callees;
}

std::optional<sketch> column_sketch(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  const auto* data = static_cast<const unsigned char*>(column.getBlob());
  return sketch_from_bytes({data, static_cast<std::size_t>(column.getBytes())});
}

// What an SQLite failure means to the user.
index_error failure(const std::string& path, const SQLite::Exception& e) {
  const int code = e.getErrorCode();
  if (code == SQLITE_NOTADB) return index_error(path + ": not a qtrell index (" + std::string(e.what()) + ")");
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
    return index_error(path + ": another qtrell is writing to this index; try again when it is done");
  }
  if (code == SQLITE_CORRUPT) return index_error(path + ": the index is damaged (" + std::string(e.what()) + ")");
  return index_error(path + ": " + e.what());
}

void create_tables(SQLite::Database& db) {
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec(INDEX_SCHEMA);
  SQLite::Statement meta(db, "INSERT INTO meta (key, value) VALUES (?, ?)");
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"format", INDEX_FORMAT},
                                   {"version", std::to_string(INDEX_VERSION)}}) {
    meta.bind(1, key);
    meta.bind(2, value);
    meta.exec();
    meta.reset();
  }
  transaction.commit();
}

bool has_tables(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
  return q.executeStep() && q.getColumn(0).getInt() == 1;
}

// Refuses a database of another program or of a later version.
void check_meta(SQLite::Database& db, const std::string& path) {
  SQLite::Statement q(db, "SELECT key, value FROM meta WHERE key IN ('format', 'version')");
  std::string format;
  int version = 0;
  while (q.executeStep()) {
    const std::string key = q.getColumn(0).getString();
    const std::string value = q.getColumn(1).getString();
    if (key == "format") format = value;
    if (key == "version") version = std::atoi(value.c_str());
  }
  if (format != INDEX_FORMAT) throw index_error(path + ": not a qtrell index");
  if (version != INDEX_VERSION) {
    // An earlier version's tables hold what this one cannot make its own
    // without the files (wider digests and minima): they are indexed again.
    const std::string again = version < INDEX_VERSION ? " (index its files again)" : "";
    throw index_error(path + ": an index of version " + std::to_string(version) + "; this qtrell reads version " +
                      std::to_string(INDEX_VERSION) + " only" + again);
  }
}

}  // namespace

index_file::index_file(const std::string& path, open_mode mode) : path_(path) {
  try {
    const bool exists = std::filesystem::exists(path);
    if (!exists && mode == open_mode::read) throw index_error(path + ": cannot be opened: no such index");
    const int flags = mode == open_mode::read ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
    db_ = std::make_unique<SQLite::Database>(path, flags, BUSY_TIMEOUT_MS);
    if (!has_tables(*db_)) {
      if (exists && std::filesystem::file_size(path) > 0) throw index_error(path + ": not a qtrell index");
      create_tables(*db_);
    }
    check_meta(*db_, path);
    // A search reads pages all over the index: mapped, they cost no system
    // call and no copy each (SQLite caps the mapping at its build's limit).
    db_->exec("PRAGMA mmap_size = " + std::to_string(MAPPED_BYTES));
    db_->exec("PRAGMA cache_size = " + std::to_string(-CACHED_KIB));
  } catch (const SQLite::Exception& e) {
    throw failure(path, e);
  }
}

index_file::~index_file() = default;

SQLite::Statement& index_file::prepared(const std::string& sql) const {
  auto found = statements_.find(sql);
  if (found == statements_.end()) {
    found = statements_.emplace(sql, std::make_unique<SQLite::Statement>(*db_, sql)).first;
  } else {
    found->second->clearBindings();
  }
  return *found->second;
}

bool index_file::holds(const sha256_digest& sha256) const {
  try {
    SQLite::Statement q(*db_, "SELECT 1 FROM files WHERE sha256 = ?");
    q.bind(1, sha256.data(), static_cast<int>(sha256.size()));
    return q.executeStep();
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

void index_file::add(const indexed_file& file, std::span<const indexed_function> functions) {
  try {
    SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement add_file(*db_, "INSERT INTO files (path, sha256, size, format, machine) VALUES (?, ?, ?, ?, ?)");
    add_file.bind(1, file.path);
    add_file.bind(2, file.sha256.data(), static_cast<int>(file.sha256.size()));
    add_file.bind(3, static_cast<std::int64_t>(file.size));
    add_file.bind(4, file.format);
    add_file.bind(5, file.machine);
    add_file.exec();
    const std::int64_t file_id = db_->getLastInsertRowid();

    SQLite::Statement add_function(
        *db_,
        "INSERT INTO functions (file, start, size, name, own_name, code_crc, text_digest, blocks, edges, "
        "instructions, callees, sketch, blind_digest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement add_band(*db_, "INSERT OR IGNORE INTO bands (key, function) VALUES (?, ?)");
    SQLite::Statement blind_known(*db_, "SELECT 1 FROM functions WHERE blind_digest = ? LIMIT 1");
    for (const indexed_function& f : functions) {
      add_function.bind(1, file_id);
      add_function.bind(2, static_cast<std::int64_t>(f.start));
      add_function.bind(3, static_cast<std::int64_t>(f.end) - static_cast<std::int64_t>(f.start));
      if (f.name == made_up_name(f.start)) {
        add_function.bind(4);
      } else {
        add_function.bind(4, f.name);
      }
      add_function.bind(5, f.own_name ? 1 : 0);
      // Signed, so that SQLite keeps it in 4 bytes.
      add_function.bind(6, static_cast<std::int32_t>(f.code_crc));
      add_function.bind(7, text_key(f.text_digest));
      add_function.bind(8, f.blocks);
      add_function.bind(9, f.edges);
      add_function.bind(10, f.instructions);
      const std::string callees = callee_bytes(f.start, f.callees);
      add_function.bind(11, callees.data(), static_cast<int>(callees.size()));
      if (f.similarity) {
        const auto bytes = sketch_bytes(*f.similarity);
        add_function.bind(12, bytes.data(), static_cast<int>(bytes.size()));
      } else {
        add_function.bind(12);
      }
      const std::int64_t blind = digest_key(f.blind_digest);
      add_function.bind(13, blind);
      // The bands of a target-blind text already held would only lead to
      // the same sketch again: its first function's bands find them all.
      blind_known.bind(1, blind);
      const bool banded = f.similarity && !blind_known.executeStep();
      blind_known.reset();
      add_function.exec();
      add_function.reset();
      if (!banded) continue;
      const std::int64_t function_id = db_->getLastInsertRowid();
      for (const std::int32_t key : band_keys(*f.similarity)) {
        add_band.bind(1, key);
        add_band.bind(2, function_id);
        add_band.exec();
        add_band.reset();
      }
    }
    transaction.commit();
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

std::uint64_t index_file::merge(const std::string& shard_path) {
  // Read as an index of its own first, so that a foreign or later file is
  // refused with its own line before anything is added.
  { const index_file shard(shard_path, open_mode::read); }
  try {
    SQLite::Statement attach(*db_, "ATTACH DATABASE ? AS shard");
    attach.bind(1, shard_path);
    attach.exec();
    std::uint64_t added = 0;
    std::vector<std::int64_t> shard_files;
    {
      SQLite::Statement q(*db_, "SELECT id FROM shard.files WHERE sha256 NOT IN (SELECT sha256 FROM main.files)");
      while (q.executeStep()) shard_files.push_back(q.getColumn(0).getInt64());
    }
    for (const std::int64_t shard_file : shard_files) {
      SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
      SQLite::Statement add_file(*db_,
                                 "INSERT INTO main.files (path, sha256, size, format, machine) "
                                 "SELECT path, sha256, size, format, machine FROM shard.files WHERE id = ?");
      add_file.bind(1, shard_file);
      add_file.exec();
      const std::int64_t file_id = db_->getLastInsertRowid();
      // Functions keep their order, so the first new id maps the shard's
      // first function of the file.
      SQLite::Statement first(*db_, "SELECT coalesce(max(id), 0) FROM main.functions");
      first.executeStep();
      const std::int64_t before = first.getColumn(0).getInt64();
      SQLite::Statement add_functions(
          *db_,
          "INSERT INTO main.functions (file, start, size, name, own_name, code_crc, text_digest, blind_digest, "
          "blocks, edges, instructions, callees, sketch) SELECT ?, start, size, name, own_name, code_crc, "
          "text_digest, blind_digest, blocks, edges, instructions, callees, sketch FROM shard.functions "
          "WHERE file = ? ORDER BY id");
      add_functions.bind(1, file_id);
      add_functions.bind(2, shard_file);
      add_functions.exec();
      // Bands only for target-blind texts this index did not hold before.
      SQLite::Statement add_bands(
          *db_,
          "INSERT OR IGNORE INTO main.bands (key, function) "
          "SELECT b.key, ?1 + f.rank FROM shard.bands b JOIN "
          "(SELECT id, blind_digest, row_number() OVER (ORDER BY id) AS rank FROM shard.functions WHERE file = ?2) f "
          "ON b.function = f.id WHERE NOT EXISTS "
          "(SELECT 1 FROM main.functions m WHERE m.blind_digest = f.blind_digest AND m.id <= ?1)");
      add_bands.bind(1, before);
      add_bands.bind(2, shard_file);
      add_bands.exec();
      transaction.commit();
      ++added;
    }
    db_->exec("DETACH DATABASE shard");
    return added;
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

index_summary index_file::summary() const {
  try {
    index_summary s;
    SQLite::Statement q(*db_,
                        "SELECT (SELECT count(*) FROM files), (SELECT count(*) FROM functions), "
                        "(SELECT count(*) FROM functions WHERE own_name = 1)");
    q.executeStep();
    s.files = static_cast<std::uint64_t>(q.getColumn(0).getInt64());
    s.functions = static_cast<std::uint64_t>(q.getColumn(1).getInt64());
    s.named_functions = static_cast<std::uint64_t>(q.getColumn(2).getInt64());
    std::error_code error;
    const auto bytes = std::filesystem::file_size(path_, error);
    s.bytes = error ? 0 : bytes;
    return s;
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

namespace {

found_function found_row(SQLite::Statement& q) {
  sha256_digest sha256{};
  const SQLite::Column sha = q.getColumn(7);
  if (static_cast<std::size_t>(sha.getBytes()) == sha256.size()) {
    std::memcpy(sha256.data(), sha.getBlob(), sha256.size());
  }
  const auto start = static_cast<addr_t>(q.getColumn(2).getInt64());
  return {.id = q.getColumn(0).getInt64(),
          .file = q.getColumn(1).getString(),
          .file_sha256 = sha256,
          .start = start,
          .name = q.getColumn(3).isNull() ? made_up_name(start) : q.getColumn(3).getString(),
          .own_name = q.getColumn(6).getInt() != 0,
          .code_crc = static_cast<std::uint32_t>(q.getColumn(4).getInt()),
          .similarity = column_sketch(q.getColumn(5)),
          .callees = callees_from_bytes(start, q.getColumn(9))};
}

constexpr const char* FOUND_SELECT =
    "SELECT f.id, files.path, f.start, f.name, f.code_crc, f.sketch, f.own_name, files.sha256, f.text_digest, "
    "f.callees FROM ";
constexpr const char* FOUND_JOIN = " f JOIN files ON files.id = f.file ";

// Resets a kept statement when its use ends: one left on a row would keep
// a read transaction open, and writers of the index waiting.
class statement_use {
 public:
  explicit statement_use(SQLite::Statement& q) : q_(q) {}
  ~statement_use() { (void)q_.tryReset(); }
  statement_use(const statement_use&) = delete;
  statement_use& operator=(const statement_use&) = delete;

 private:
  SQLite::Statement& q_;
};

std::string found_in(const std::string& functions) { return FOUND_SELECT + functions + FOUND_JOIN; }

// Bounds on what one query reads, so that a text or a band that thousands
// of functions share (import stubs, a lone "ret") costs no more than any
// other: the functions of one target-blind text read, the functions of
// one band key, and (for alike ones) the functions of each text they lead to.
constexpr int READ_PER_TEXT = 256;
constexpr int READ_PER_BAND = 16;
constexpr int READ_PER_ALIKE_TEXT = 16;

}  // namespace

index_file::text_matches index_file::with_blind_text(const std::array<unsigned char, 16>& blind_digest,
                                                    const std::string& text_digest, std::uint32_t code_crc) const {
  try {
    SQLite::Statement& q = prepared(found_in("(SELECT * FROM functions WHERE blind_digest = ?1 LIMIT ?4)") +
                                    "ORDER BY f.text_digest != ?2, f.code_crc != ?3, files.path, f.start");
    const statement_use in_use(q);
    const std::int32_t text = text_key(text_digest);
    q.bind(1, digest_key(blind_digest));
    q.bind(2, text);
    q.bind(3, static_cast<std::int32_t>(code_crc));
    q.bind(4, READ_PER_TEXT);
    text_matches found;
    while (q.executeStep()) {
      if (q.getColumn(8).getInt() == text) ++found.same_text;
      found.functions.push_back(found_row(q));
    }
    return found;
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

std::vector<found_function> index_file::alike(const sketch& s) const {
  try {
    const auto keys = band_keys(s);
    std::string sql = "WITH candidates (id) AS (";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) sql += " UNION ";
      sql += "SELECT * FROM (SELECT function FROM bands WHERE key = ?" + std::to_string(i + 1) + " LIMIT ?" +
             std::to_string(keys.size() + 1) + ")";
    }
    sql += "), texts (digest) AS (SELECT DISTINCT blind_digest FROM functions WHERE id IN candidates) ";
    sql += found_in("(SELECT functions.* FROM texts JOIN functions ON functions.id IN (SELECT id FROM functions "
                    "WHERE blind_digest = texts.digest LIMIT ?" +
                    std::to_string(keys.size() + 2) + "))") +
           "ORDER BY files.path, f.start";
    SQLite::Statement& q = prepared(sql);
    const statement_use in_use(q);
    for (std::size_t i = 0; i < keys.size(); ++i) q.bind(static_cast<int>(i + 1), keys[i]);
    q.bind(static_cast<int>(keys.size() + 1), READ_PER_BAND);
    q.bind(static_cast<int>(keys.size() + 2), READ_PER_ALIKE_TEXT);
    std::vector<found_function> found;
    while (q.executeStep()) found.push_back(found_row(q));
    return found;
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

std::optional<found_function> index_file::function_by_id(std::int64_t id) const {
  try {
    SQLite::Statement& q = prepared(found_in("functions") + "WHERE f.id = ?");
    const statement_use in_use(q);
    q.bind(1, id);
    if (!q.executeStep()) return std::nullopt;
    return found_row(q);
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

std::optional<found_function> index_file::function_beside(std::int64_t near, addr_t start) const {
  try {
    SQLite::Statement& q = prepared("SELECT file, start FROM functions WHERE id = ?");
    const statement_use in_use(q);
    // The file and start of function `id`, or nullopt past either end.
    auto place = [&q](std::int64_t id) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
      q.reset();
      q.bind(1, id);
      if (!q.executeStep()) return std::nullopt;
      return std::pair(q.getColumn(0).getInt64(), q.getColumn(1).getInt64());
    };
    const auto origin = place(near);
    if (!origin) return std::nullopt;
    const auto wanted = static_cast<std::int64_t>(start);
    if (origin->second == wanted) return function_by_id(near);
    const std::int64_t direction = wanted > origin->second ? 1 : -1;
    // Strides that double until they pass the start or leave the file,
    // then halving ones back: `inside` stays before (or at) the start.
    std::int64_t inside = near;
    std::int64_t step = 1;
    auto before_wanted = [&](std::int64_t id) {
      const auto p = place(id);
      return p && p->first == origin->first && (p->second - wanted) * direction <= 0;
    };
    while (before_wanted(inside + direction * step)) {
      inside += direction * step;
      step *= 2;
    }
    for (step /= 2; step > 0; step /= 2) {
      if (before_wanted(inside + direction * step)) inside += direction * step;
    }
    const auto p = place(inside);
    if (!p || p->second != wanted) return std::nullopt;
    return function_by_id(inside);
  } catch (const SQLite::Exception& e) {
    throw failure(path_, e);
  }
}

}  // namespace indexing
