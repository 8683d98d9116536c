// The index file: files go in whole and once, what it finds by text and by
// sketch, merging shards, and the files it refuses with one line.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"

namespace {

using indexing::index_file;
using indexing::open_mode;

// Stores hand-made files and functions in an index in a temporary folder and checks what lookups,
// merges and openings give back. A file is known by its SHA-256, here one tag byte repeated, and a
// function's sketch and target-blind digest both come from its first block number, so equal
// numbers make alike functions. Where the class does not show enough, a test opens the same file
// through SQLite and counts rows. The refusal cases write a bad file and expect one exact line in
// both open modes.
indexing::indexed_file made_file(const std::string& path, unsigned char tag) {
  indexing::indexed_file f{.path = path, .size = 100, .format = "elf", .machine = "x86-64"};
  f.sha256.fill(tag);
  return f;
}

// Consecutive values, so they are sorted: first 10 and count 6 give 10 to 15. The first numbers
// used below lie at least 20 apart, so functions with different ones share no block.
std::vector<std::uint64_t> blocks(std::uint64_t first, std::size_t count) {
  std::vector<std::uint64_t> b(count);
  std::iota(b.begin(), b.end(), first);
  return b;
}

// The target-blind text follows the blocks, as the sketch does.
std::array<unsigned char, 16> blind_of(std::uint64_t first_block) {
  // Bytes 8 to 15 stay zero; only the first eight carry the number.
  std::array<unsigned char, 16> digest{};
  // Low byte first: 500 is 0x1F4, which gives F4, 01 and then zeros.
  for (std::size_t i = 0; i < 8; ++i) digest[i] = static_cast<unsigned char>(first_block >> (8 * i));
  return digest;
}

// Code CRC, text digest and first block are given separately, so two functions can have the same
// text but other code bytes, or the same blocks but another text. Six blocks are enough for a
// sketch, which the tests count on when they dereference similarity.
indexing::indexed_function made_function(addr_t start, const std::string& name, std::uint32_t crc,
                                         const std::string& digest, std::uint64_t first_block) {
  return {.start = start,
          .end = start + 0x10,
          .name = name,
          .own_name = true,
          .code_crc = crc,
          .text_digest = digest,
          .blind_digest = blind_of(first_block),
          .blocks = 4,
          .edges = 3,
          .instructions = 9,
          .callees = {0x2000},
          .similarity = indexing::sketch_of(blocks(first_block, 6))};
}

// Two different texts, each 32 hex digits for 16 bytes.
const std::string DIGEST_A = "0123456789abcdef0123456789abcdef";
const std::string DIGEST_B = "fedcba9876543210fedcba9876543210";

// The functions that have bands of their own.
std::int64_t banded_functions(const std::string& path) {
  // SQLiteCpp opens read-only by default, so this neither creates a missing file nor changes the
  // index.
  SQLite::Database db(path);
  // A function can have a row for each of its bands, so functions are counted, not rows.
  return db.execAndGet("SELECT count(DISTINCT function) FROM bands").getInt64();
}

// Keeps the order of the matches, so comparing with a list checks their ranking too.
std::vector<std::string> names(const std::vector<indexing::found_function>& found) {
  std::vector<std::string> result;
  for (const auto& f : found) result.push_back(f.file + ":" + f.name);
  return result;
}

TEST(IndexFile, HoldsWhatWasAddedAndFindsItByTextAndSketch) {
  const test::scoped_directory folder;
  const std::string path = folder.file("a.qidx");
  {
    // The block closes the writer before the reader opens, so what is read comes from the file.
    index_file index(path, open_mode::write);
    // g is f moved (the same text, other code bytes); h calls other
    // functions but is the same otherwise; k is another function.
    const std::vector functions = {made_function(0x1000, "f", 1, DIGEST_A, 10),
                                   made_function(0x1100, "g", 2, DIGEST_A, 10)};
    index.add(made_file("/bin/one", 1), functions);
    index.add(made_file("/bin/two", 2), std::vector{made_function(0x3000, "h", 3, DIGEST_B, 10),
                                                    made_function(0x3100, "k", 4, DIGEST_B, 500)});
  }
  const index_file index(path, open_mode::read);
  const auto summary = index.summary();
  EXPECT_EQ(summary.files, 2U);
  EXPECT_EQ(summary.functions, 4U);
  EXPECT_EQ(summary.named_functions, 4U);
  EXPECT_GT(summary.bytes, 0U);
  indexing::sha256_digest one{};
  one.fill(1);
  // Contents are looked up by hash alone: tag 1 was added, tag 9 never was.
  EXPECT_TRUE(index.holds(one));
  indexing::sha256_digest other{};
  other.fill(9);
  EXPECT_FALSE(index.holds(other));
  // The same text first, of the same code CRC first of all.
  const auto texts = index.with_blind_text(blind_of(10), DIGEST_A, 2);
  // Code CRC 2 and text A are asked for: g has both, f only the text, and h only the target-blind
  // text. k, with blocks from 500, is not found.
  EXPECT_EQ(names(texts.functions), (std::vector<std::string>{"/bin/one:g", "/bin/one:f", "/bin/two:h"}));
  EXPECT_EQ(texts.same_text, 2U);
  EXPECT_EQ(texts.functions.front().file_sha256, one);
  // k has this target-blind text, but its own text is B.
  EXPECT_EQ(index.with_blind_text(blind_of(500), DIGEST_A, 0).same_text, 0U);
  // One target-blind text has bands once, and they lead to every function of it.
  EXPECT_EQ(banded_functions(path), 2);
  // Only the sketch of this function is used; its other values do not matter.
  const auto alike = index.alike(*made_function(0, "", 0, DIGEST_A, 10).similarity);
  EXPECT_EQ(names(alike), (std::vector<std::string>{"/bin/one:f", "/bin/one:g", "/bin/two:h"}));
}

TEST(IndexFile, AMadeUpNameIsMadeAgainFromTheStart) {
  const test::scoped_directory folder;
  const std::string path = folder.file("a.qidx");
  {
    index_file index(path, open_mode::write);
    auto made_up = made_function(0x3a00, "sub_3A00", 1, DIGEST_A, 10);
    // The name follows from the start 0x3a00, so the index can leave it out and make it again on
    // reading.
    made_up.own_name = false;
    // Spelt as a made-up name of another start: the file's own.
    index.add(made_file("/bin/one", 1), std::vector{made_up, made_function(0x3b00, "sub_3A00", 2, DIGEST_B, 10)});
  }
  const index_file index(path, open_mode::read);
  // Both functions have blocks from 10, so both are found; CRC 1 and text A put the made-up one
  // first.
  const auto found = index.with_blind_text(blind_of(10), DIGEST_A, 1).functions;
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].name, "sub_3A00");
  EXPECT_FALSE(found[0].own_name);
  EXPECT_EQ(found[1].name, "sub_3A00");
  EXPECT_EQ(found[1].start, 0x3b00U);
  SQLite::Database db(path);
  // Only the made-up name is stored as NULL. The other is spelt alike but belongs to a function at
  // 0x3b00, where a name made from the start would be wrong.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM functions WHERE name IS NULL").getInt(), 1);
}

TEST(IndexFile, AReaderBetweenSearchesKeepsNoWriterWaiting) {
  const test::scoped_directory folder;
  const std::string path = folder.file("a.qidx");
  {
    index_file index(path, open_mode::write);
    index.add(made_file("/bin/one", 1),
              std::vector{made_function(0x1000, "f", 1, DIGEST_A, 10), made_function(0x1100, "g", 2, DIGEST_B, 30)});
  }
  const index_file reader(path, open_mode::read);
  // Each kind of lookup, some left before their last row.
  const auto found = reader.with_blind_text(blind_of(10), DIGEST_A, 1).functions;
  ASSERT_EQ(found.size(), 1U);
  // Only f has blocks from 10; those of g start at 30.
  EXPECT_EQ(reader.alike(*made_function(0, "", 0, "", 10).similarity).size(), 1U);
  EXPECT_TRUE(reader.function_by_id(found.front().id));
  // Looks in the file of the function found, where g starts at 0x1100.
  EXPECT_TRUE(reader.function_beside(found.front().id, 0x1100));
  index_file writer(path, open_mode::write);
  // In SQLite a statement left unfinished can hold a read lock that stops another connection from
  // committing, so this add passes only if the lookups above have let go of theirs.
  EXPECT_NO_THROW(writer.add(made_file("/bin/two", 2), std::vector{made_function(0x2000, "h", 3, DIGEST_B, 50)}));
  // The open reader sees the new file, so it is not held to an older state either.
  EXPECT_EQ(reader.summary().files, 2U);
}

TEST(IndexFile, AFileOfTheSameContentsGoesInOnce) {
  const test::scoped_directory folder;
  index_file index(folder.file("a.qidx"), open_mode::write);
  index.add(made_file("/bin/one", 1), std::vector{made_function(0x1000, "f", 1, DIGEST_A, 10)});
  // Another path with the same hash is still the same file.
  EXPECT_THROW(index.add(made_file("/bin/copy", 1), std::vector{made_function(0x1000, "f", 1, DIGEST_A, 10)}),
               indexing::index_error);
  // The failed file left nothing behind, not even its functions.
  EXPECT_EQ(index.summary().files, 1U);
  EXPECT_EQ(index.summary().functions, 1U);
}

TEST(IndexFile, MergeAddsTheFilesItLacksWithTheirBands) {
  const test::scoped_directory folder;
  const std::string main_path = folder.file("main.qidx");
  const std::string shard_path = folder.file("shard.qidx");
  {
    index_file shard(shard_path, open_mode::write);
    shard.add(made_file("/bin/one", 1), std::vector{made_function(0x1000, "f", 1, DIGEST_A, 10)});
    // k has the blocks of f2 below: the shard has its bands, the merged index needs none.
    shard.add(made_file("/bin/two", 2),
              std::vector{made_function(0x2000, "g", 2, DIGEST_B, 70), made_function(0x2100, "h", 3, DIGEST_B, 90),
                          made_function(0x2200, "k", 5, DIGEST_B, 30)});
  }
  // Here /bin/one holds one function more, so the merged functions take
  // other numbers than in the shard.
  index_file index(main_path, open_mode::write);
  index.add(made_file("/bin/one", 1),
            std::vector{made_function(0x1000, "f", 1, DIGEST_A, 10), made_function(0x1100, "f2", 4, DIGEST_A, 30)});
  // The shard's /bin/one is already here by its hash, though with other functions, so only
  // /bin/two is taken.
  EXPECT_EQ(index.merge(shard_path), 1U);
  EXPECT_EQ(index.merge(shard_path), 0U);
  EXPECT_EQ(index.summary().files, 2U);
  // Two functions of /bin/one as first added here and three of /bin/two.
  EXPECT_EQ(index.summary().functions, 5U);
  // Blocks from 10, 30, 70 and 90: k shares those of f2 and brings no bands of its own.
  EXPECT_EQ(banded_functions(main_path), 4);
  // k is reached through the bands of f2.
  EXPECT_EQ(names(index.alike(*made_function(0, "", 0, "", 30).similarity)),
            (std::vector<std::string>{"/bin/one:f2", "/bin/two:k"}));
  // The merged bands lead to the merged functions, not to others.
  EXPECT_EQ(names(index.alike(*made_function(0, "", 0, "", 90).similarity)),
            (std::vector<std::string>{"/bin/two:h"}));
  EXPECT_EQ(names(index.alike(*made_function(0, "", 0, "", 70).similarity)),
            (std::vector<std::string>{"/bin/two:g"}));
}

// Binary mode writes the bytes as given, and the stream closes on return, so the file is complete
// before an index opens it.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// One bad file: make writes it at the given path, and line is the whole message expected after the
// path. As make is a plain function pointer, its lambdas can capture nothing.
struct refused_case {
  const char* name;
  void (*make)(const std::string& path);
  const char* line;
};

// Lets gtest print the name of a failing case instead of the bytes of the struct.
void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

class IndexRefusal : public testing::TestWithParam<refused_case> {};

TEST_P(IndexRefusal, IsOneLineNamingTheFile) {
  const test::scoped_directory folder;
  const std::string path = folder.file("bad.qidx");
  GetParam().make(path);
  // Writing must refuse the file as reading does, and not turn it into a new index.
  for (const open_mode mode : {open_mode::read, open_mode::write}) {
    try {
      const index_file index(path, mode);
      // Reached only when the constructor did not throw.
      ADD_FAILURE() << "opened";
    } catch (const indexing::index_error& e) {
      EXPECT_EQ(std::string(e.what()), path + ": " + GetParam().line);
    }
  }
}

// The cases run from no database at all, through a database of something else, to indexes of
// another version.
INSTANTIATE_TEST_SUITE_P(
    Files, IndexRefusal,
    testing::Values(
        refused_case{"text", [](const std::string& p) { write_file(p, "not an index at all, but long enough\n"); },
                     "not a qtrell index (file is not a database)"},
        refused_case{"other_database",
                     [](const std::string& p) {
                       // It has a meta table with a format, so it is the value that must give it
                       // away.
                       SQLite::Database db(p, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                       db.exec("CREATE TABLE meta (key TEXT, value TEXT); INSERT INTO meta VALUES ('format', 'x')");
                     },
                     "not a qtrell index"},
        refused_case{"later_version",
                     [](const std::string& p) {
                       { const index_file made(p, open_mode::write); }
                       // The index made just above is closed by then. Its tables are the present
                       // ones, so only the version number is wrong.
                       SQLite::Database db(p, SQLite::OPEN_READWRITE);
                       db.exec("UPDATE meta SET value = '99' WHERE key = 'version'");
                     },
                     "an index of version 99; this qtrell reads version 2 only"},
        refused_case{"earlier_version",
                     [](const std::string& p) {
                       // As the first version wrote it: its tables are not this version's.
                       SQLite::Database db(p, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                       // The version has to be read before anything relies on the present tables;
                       // otherwise the message would be about those and not about version 1.
                       // Unlike version 99, an earlier one gets the advice to index again.
                       db.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
                               "INSERT INTO meta VALUES ('format', 'qtrell function index'), ('version', '1');"
                               "CREATE TABLE functions (id INTEGER PRIMARY KEY, end INTEGER, text_digest BLOB)");
                     },
                     "an index of version 1; this qtrell reads version 2 only (index its files again)"}),
    test::case_name{});

TEST(IndexFile, AMissingIndexIsNotMadeForReading) {
  const test::scoped_directory folder;
  const std::string path = folder.file("none.qidx");
  EXPECT_THROW(index_file(path, open_mode::read), indexing::index_error);
  // Opening for reading must not leave an empty file behind, which a later run would find in place
  // of an index.
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
