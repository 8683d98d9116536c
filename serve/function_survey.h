// What the plug-in's analysis says of every function of the binary,
// gathered once in the background: the fingerprints, the counts of blocks
// and instructions, and whom each function calls (its call-site list),
// from which the callers of each function follow. The survey holds the
// decoded items of one batch of functions at a time, so that the server's
// memory does not grow with the binary once every function was analysed.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loader/function_prefetch.h"

namespace server {

struct function_summary {
  bool complete = false;  // false when the analysis ran out of memory
  std::uint32_t code_crc = 0;
  std::string text_digest;
  std::int32_t blocks = 0;
  std::int32_t instructions = 0;
  std::vector<std::int32_t> callees;  // function numbers, each once
};

class function_survey {
 public:
  explicit function_survey(std::size_t function_count);

  // On the host's thread only. Surveys the next function not yet surveyed;
  // false once every function is.
  bool survey_next();
  // Surveys function `number` now unless it already is.
  void survey(std::int32_t number);

  // From any thread.
  [[nodiscard]] std::size_t surveyed() const;
  [[nodiscard]] std::size_t total() const { return total_; }
  // Waits until every function is surveyed.
  void wait_until_complete() const;
  [[nodiscard]] std::optional<function_summary> summary(std::int32_t number) const;
  // Complete only once every function is surveyed.
  [[nodiscard]] std::vector<std::int32_t> callers_of(std::int32_t number) const;
  // The other functions with the same text digest, among those surveyed.
  [[nodiscard]] std::vector<std::int32_t> same_digest(std::int32_t number) const;
  // Blocks and instructions of every function, -1 where not yet surveyed.
  [[nodiscard]] std::vector<std::pair<std::int32_t, std::int32_t>> counts() const;

 private:
  void store(std::int32_t number, function_summary summary);

  std::size_t total_;
  mutable std::mutex mutex_;
  mutable std::condition_variable completed_;
  std::vector<std::optional<function_summary>> summaries_;
  std::vector<std::vector<std::int32_t>> callers_;
  std::size_t surveyed_ = 0;
  // The host thread's own: the next function in address order, and the
  // batches that decode ahead of it and let go of what is passed.
  std::size_t next_ = 0;
  std::vector<std::int32_t> order_;
  std::optional<kernel::binary::function_prefetch> prefetch_;
};

}  // namespace server
