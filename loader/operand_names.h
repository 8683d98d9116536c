// The formatter's hooks that name the addresses an instruction's operands
// refer to, as the host names them (loader/ only). Each may throw; the
// formatter set-up runs them guarded.
#pragma once

#include <Zydis/Zydis.h>

namespace kernel::binary {

// Memory operands whose displacement is an address: "dword ptr NAME[ebx]",
// "ds:NAME", "large fs:0".
ZyanStatus format_memory(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                         ZydisFormatterContext* context);
// Branch and call targets by name.
ZyanStatus print_address(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                         ZydisFormatterContext* context);
// Full-width immediates that are addresses: "offset NAME".
ZyanStatus print_immediate(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer,
                           ZydisFormatterContext* context);

}  // namespace kernel::binary
