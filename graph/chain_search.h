// Follows a chain of addresses (each step given by the caller) to the first
// one that a test accepts, or to NO_ADDR. Every address passed on the way
// remembers the answer, so searches that cross the same stretch again cost
// nothing and many searches over one chain stay linear in its length.
#pragma once

#include <unordered_map>
#include <vector>

#include "host/host.h"

class chain_search {
 public:
  // The first address from `from` on (itself included) that `accepts`
  // takes, stepping with `step`; NO_ADDR when the chain reaches NO_ADDR
  // first. The answer for an address must not depend on the search that
  // asks: one chain_search serves one pair of `step` and `accepts`.
  template <typename Step, typename Accepts>
  addr_t find(addr_t from, Step step, Accepts accepts) noexcept {
    passed_.clear();
    addr_t found = NO_ADDR;
    for (addr_t a = from; a != NO_ADDR; a = step(a)) {
      if (const auto known = answers_.find(a); known != answers_.end()) {
        found = known->second;
        break;
      }
      if (accepts(a)) {
        found = a;
        break;
      }
      remember_passed(a);
    }
    remember_answer(found);
    return found;
  }

 private:
  void remember_passed(addr_t a) noexcept {
    if (!remembering_) return;
    try {
      passed_.push_back(a);
    } catch (...) {
      forget_all();
    }
  }

  // Short of memory the search still answers, only without remembering.
  void remember_answer(addr_t found) noexcept {
    if (!remembering_) return;
    try {
      for (const addr_t a : passed_) answers_.emplace(a, found);
      if (found != NO_ADDR) answers_.emplace(found, found);
    } catch (...) {
      forget_all();
    }
  }

  void forget_all() noexcept {
    remembering_ = false;
    passed_ = {};
    answers_ = {};
  }

  std::unordered_map<addr_t, addr_t> answers_;
  std::vector<addr_t> passed_;
  bool remembering_ = true;
};
