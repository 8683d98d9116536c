#include "serve/function_survey.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "analysis/function_graph.h"

namespace server {
namespace {

// The code decoded ahead at a time, as `qtrell graph --all` decodes it.
constexpr std::size_t BATCH_BYTES = std::size_t{1024} * 1024;

// The same analysis the fingerprint command runs, keeping its call sites.
function_summary analysed(std::int32_t number) {
  const auto graph = std::make_unique<function_graph>(number);
  graph->analyze();
  function_summary summary;
  summary.complete = !graph->out_of_memory;
  summary.code_crc = graph->code_crc;
  summary.text_digest = graph->text_digest;
  summary.blocks = graph->node_count;
  summary.instructions = graph->insn_count;
  for (std::int32_t i = 0; i < graph->call_site_count; ++i) {
    const std::int32_t callee = graph->callee_numbers[i];
    if (callee == NO_FUNCTION) continue;
    if (std::find(summary.callees.begin(), summary.callees.end(), callee) == summary.callees.end()) {
      summary.callees.push_back(callee);
    }
  }
  graph->release();
  return summary;
}

// A function whose analysis fails (out of memory outside the record's own
// arrays) is surveyed all the same, as incomplete, so that the survey ends.
function_summary analyse(std::int32_t number) {
  try {
    return analysed(number);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

function_survey::function_survey(std::size_t function_count)
    : total_(function_count), summaries_(function_count), callers_(function_count) {}

bool function_survey::survey_next() {
  while (next_ < total_) {
    if (!prefetch_) {
      order_.resize(total_);
      for (std::size_t i = 0; i < total_; ++i) order_[i] = static_cast<std::int32_t>(i);
      prefetch_.emplace(order_, BATCH_BYTES);
    }
    prefetch_->before(next_);
    const auto number = static_cast<std::int32_t>(next_++);
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      known = summaries_[static_cast<std::size_t>(number)].has_value();
    }
    if (!known) store(number, analyse(number));
    if (next_ < total_) {
      if (known) continue;
      return true;
    }
  }
  prefetch_.reset();  // lets go of the last batch
  return false;
}

void function_survey::survey(std::int32_t number) {
  {
    std::lock_guard lock(mutex_);
    if (summaries_[static_cast<std::size_t>(number)]) return;
  }
  store(number, analyse(number));
}

void function_survey::store(std::int32_t number, function_summary summary) {
  std::lock_guard lock(mutex_);
  for (const std::int32_t callee : summary.callees) {
    if (callee >= 0 && static_cast<std::size_t>(callee) < total_) {
      callers_[static_cast<std::size_t>(callee)].push_back(number);
    }
  }
  summaries_[static_cast<std::size_t>(number)] = std::move(summary);
  if (++surveyed_ == total_) completed_.notify_all();
}

void function_survey::wait_until_complete() const {
  std::unique_lock lock(mutex_);
  completed_.wait(lock, [this] { return surveyed_ == total_; });
}

std::size_t function_survey::surveyed() const {
  std::lock_guard lock(mutex_);
  return surveyed_;
}

std::optional<function_summary> function_survey::summary(std::int32_t number) const {
  std::lock_guard lock(mutex_);
  return summaries_[static_cast<std::size_t>(number)];
}

std::vector<std::int32_t> function_survey::callers_of(std::int32_t number) const {
  std::lock_guard lock(mutex_);
  std::vector<std::int32_t> callers = callers_[static_cast<std::size_t>(number)];
  std::sort(callers.begin(), callers.end());
  return callers;
}

std::vector<std::int32_t> function_survey::same_digest(std::int32_t number) const {
  std::lock_guard lock(mutex_);
  std::vector<std::int32_t> same;
  const auto& own = summaries_[static_cast<std::size_t>(number)];
  if (!own || !own->complete) return same;
  for (std::size_t other = 0; other < total_; ++other) {
    const auto& summary = summaries_[other];
    if (other != static_cast<std::size_t>(number) && summary && summary->complete &&
        summary->text_digest == own->text_digest) {
      same.push_back(static_cast<std::int32_t>(other));
    }
  }
  return same;
}

std::vector<std::pair<std::int32_t, std::int32_t>> function_survey::counts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::int32_t, std::int32_t>> counts;
  counts.reserve(total_);
  for (const auto& summary : summaries_) {
    counts.emplace_back(summary ? summary->blocks : -1, summary ? summary->instructions : -1);
  }
  return counts;
}

}  // namespace server
