// Pictures drawn side by side, each in a process of its own (Graphviz is
// not safe across threads), at most a given number at a time. Every
// picture is drawn exactly as it would be alone.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>

#include "viewer/picture.h"

namespace viewer {

class picture_pool {
 public:
  using on_finished = std::function<void(const picture_outcome&)>;

  // `workers` 0: one per processor.
  picture_pool(std::size_t workers, on_finished finished);
  picture_pool(const picture_pool&) = delete;
  picture_pool& operator=(const picture_pool&) = delete;
  ~picture_pool();

  // Waits for the oldest picture first when every worker is busy.
  void add(pending_picture picture);
  void finish_all();

 private:
  void finish_oldest();
  std::size_t workers_;
  on_finished finished_;
  std::deque<pending_picture> pending_;
};

}  // namespace viewer
