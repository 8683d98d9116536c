// Work over many functions in address order (every function's analysis or
// graph): their items are decoded a batch ahead, with their texts, on every
// processor, and let go once the batch is passed, so that decoding runs in
// parallel and memory does not grow with the binary. Work on a function may
// reach far beyond its batch, into other functions: large regions are cut
// into pieces first (see region_pieces), and what the work decoded beyond
// the batch goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/host.h"
#include "loader/background_release.h"

namespace kernel::binary {

// What a batch decodes ahead: all of it, or only its large functions,
// where the work on each function decodes what it touches as it goes.
enum class decoded_ahead : bool { every_function, large_functions };

class function_prefetch {
 public:
  // Function numbers in address order, on the installed database, in
  // batches of whole functions with at most `batch_bytes` of code, or the
  // largest function's bytes where that is more: larger batches overlap
  // the work on more functions, and hold more at once.
  function_prefetch(std::span<const std::int32_t> numbers, std::size_t batch_bytes,
                    decoded_ahead ahead = decoded_ahead::every_function);
  ~function_prefetch();  // lets go of what is decoded still
  function_prefetch(const function_prefetch&) = delete;
  function_prefetch& operator=(const function_prefetch&) = delete;

  // Call before working on numbers[i], for i rising. The index after the
  // batch that holds numbers[i].
  std::size_t before(std::size_t i);

 private:
  std::span<const std::int32_t> numbers_;
  std::size_t batch_bytes_;
  decoded_ahead ahead_;
  std::size_t next_ = 0;  // the index after the current batch
  background_release release_;  // of the batch before
};

// The index after the functions in a row that start at numbers[first], of
// the installed database: at least one, at most `most_functions`, and no
// more code than `most_bytes` unless the first alone has more.
std::size_t run_end(std::span<const std::int32_t> numbers, std::size_t first, std::size_t most_functions,
                    std::size_t most_bytes);

// Decodes the function at `ea` with its texts on every processor, before
// one function is drawn: drawing asks for all of them, and a large
// function cut into pieces (see region_pieces) decodes on many threads at
// once instead of one. Lookups answer as before; a database without a
// decoder is left as it is.
void prefetch_function_at(addr_t ea);

}  // namespace kernel::binary
