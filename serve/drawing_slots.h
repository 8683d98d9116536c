// The layouts drawn at once. Graphviz takes a blink over a small graph and
// seconds to minutes over a large one: large ones never hold every slot,
// so that a small one never waits behind them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace server {

class drawing_slots {
 public:
  // `slots` layouts at once, of which `kept_for_small` never large ones.
  drawing_slots(std::size_t slots, std::size_t kept_for_small);

  class slot {
   public:
    slot(slot&& other) noexcept : owner_(other.owner_), large_(other.large_) { other.owner_ = nullptr; }
    slot& operator=(slot&&) = delete;
    slot(const slot&) = delete;
    slot& operator=(const slot&) = delete;
    ~slot();

   private:
    friend class drawing_slots;
    slot(drawing_slots& owner, bool large) : owner_(&owner), large_(large) {}
    drawing_slots* owner_;
    bool large_;
  };

  // A slot, once one is free for a layout of that size; nullopt as soon as
  // `wanted` says nobody waits for the layout any more (asked while waiting).
  std::optional<slot> take(bool large, const std::function<bool()>& wanted);

 private:
  void give_back(bool large);
  [[nodiscard]] bool free_for(bool large) const;

  const std::size_t slots_;
  const std::size_t kept_for_small_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t taken_ = 0;
  std::size_t taken_large_ = 0;
};

}  // namespace server
