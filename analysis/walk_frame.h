// One walk in progress on block discovery's own stack: the item it is at,
// that item's target and next item, and the step it resumes at once the
// walk it started has finished.
#pragma once

#include <cstdint>

#include "host/host.h"

enum class walk_step : std::uint8_t {
  run,                  // visit `item` and go on through its run
  jmp_outlying_target,  // after an unconditional jump: an outlying target first
  jmp_next,             // then the next item, when it lies in the body
  jcc_outlying_target,  // after a conditional jump: an outlying target first
  jcc_next,             // then the next item, wherever it lies
  target,               // last, the jump's target
  done,
};

struct walk_frame {
  addr_t item = NO_ADDR;
  addr_t target = NO_ADDR;
  addr_t next = NO_ADDR;
  walk_step resume = walk_step::run;
};
