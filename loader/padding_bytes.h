// Whether an instruction that pads (see decoded_instruction::is_padding)
// may end right at the end of some bytes, told from the bytes alone: a
// function's end is settled by decoding back from it only where one may,
// and at most functions none can.
#pragma once

#include <cstdint>
#include <span>

namespace kernel::binary {

// The bytes before an end that the test reads: an x86 instruction's
// longest.
inline constexpr std::uint32_t PADDING_TAIL_BYTES = 15;

// `tail`: the bytes before the end, at most the longest instruction's
// length of them. False only where no instruction that pads, from any
// start among them, can end at their end: none of the forms of
// padding_bytes.cpp has its opcode where it would have to lie. True
// otherwise, which decoding then settles.
[[nodiscard]] bool padding_may_end_here(std::span<const std::uint8_t> tail) noexcept;

}  // namespace kernel::binary
