/*
 * Makes the lookup that lists a served function's matches in an index. open_index_lookup opens the
 * index and hashes the served file once; the lookup it returns keeps both and runs matches_in for
 * each function number. The query is analysed from the database installed in the host, so that
 * must be the served file's by the time the lookup is called.
 */
#include "cli/serve_index_matches.h"

#include <array>

#include "index/analysed_records.h"
#include "index/file_identity.h"
#include "index/index_file.h"
#include "index/search_matches.h"

namespace cli {
namespace {

// As many as `search` lists by default.
constexpr std::size_t LISTED_MATCHES = 10;

std::vector<server::indexed_match> matches_in(const indexing::index_file& index,
                                              const indexing::sha256_digest& served, std::int32_t number) {
  const std::array numbers{number};
  const indexing::records_result records = indexing::analyse_installed_database(numbers, {});
  if (!records.functions || records.functions->empty()) return {};
  const indexing::indexed_function& query = records.functions->front();
  // One more, for the function itself.
  const auto found = indexing::matches_of(query, {&index}, {.top = LISTED_MATCHES + 1, .min_similarity = 0.5});
  std::vector<server::indexed_match> listed;
  for (const indexing::search_match& m : found) {
    const bool here = m.function.file_sha256 == served;
    // A function is itself only if both file digest and start agree: a copy under another path is
    // skipped too, while another function of the same file is listed with here set.
    if (here && m.function.start == query.start) continue;
    // If the function itself was not among the 11 found, the last one is dropped here.
    if (listed.size() == LISTED_MATCHES) break;
    listed.push_back({.kind = indexing::kind_word(m.kind),
                      .similarity = m.similarity,
                      .file = m.function.file,
                      .start = m.function.start,
                      .name = m.function.name,
                      .here = here});
  }
  return listed;
}

}  // namespace

index_lookup_result open_index_lookup(const std::string& index_path, const std::string& served_path) {
  // Shared, so that the lookup keeps the index open after this function returns.
  std::shared_ptr<const indexing::index_file> index;
  try {
    index = std::make_shared<const indexing::index_file>(index_path, indexing::open_mode::read);
  } catch (const indexing::index_error& e) {
    return {.lookup = {}, .error = e.what()};
  }
  std::string error;
  const std::optional<indexing::indexed_file> served = indexing::identify_file(served_path, error);
  if (!served) return {.lookup = {}, .error = error};
  return {.lookup = [index, sha256 = served->sha256](std::int32_t number) {
            try {
              return matches_in(*index, sha256, number);
            } catch (const indexing::index_error&) {
              return std::vector<server::indexed_match>{};  // the page says "none"; the server goes on
            }
          },
          .error = {}};
}

}  // namespace cli
