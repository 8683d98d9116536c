#include "matching/import_stub.h"

#include "matching/exact_text.h"

namespace kernel::matching {
namespace {

// A PLT entry is 16 bytes, a PE thunk 6 to 8.
constexpr std::uint32_t MAX_STUB_SIZE = 16;
constexpr std::size_t TEXT_SIZE = 1024;
constexpr std::size_t OPERAND_SIZE = 512;

std::string plain_mnemonic(addr_t ea) {
  char text[TEXT_SIZE] = {};
  (void)host_mnemonic(ea, text, sizeof text);
  (void)host_plain_text(text, text, sizeof text);
  return text;
}

}  // namespace

std::string slot_name(std::string_view operand) {
  for (const std::string_view segment : {"ds:", "cs:"}) {
    const std::size_t at = operand.find(segment);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = operand.substr(at + segment.size());
    if (rest.empty() || rest.find_first_of("[]+") != std::string_view::npos) return {};
    return std::string(rest);
  }
  return {};
}

std::optional<std::string> import_of_stub(const function_graph& graph, bool own_name) {
  if (graph.func_size == 0 || graph.func_size > MAX_STUB_SIZE || graph.insn_count < 1) return std::nullopt;
  std::int32_t at = 1;
  if (plain_mnemonic(graph.insns[at]).starts_with("endbr") && at < graph.insn_count) ++at;
  const addr_t jump = graph.insns[at];
  if (!plain_mnemonic(jump).ends_with("jmp")) return std::nullopt;
  char operand[OPERAND_SIZE] = {};
  (void)host_operand_text(jump, operand, sizeof operand, 0);
  (void)host_plain_text(operand, operand, sizeof operand);
  const std::string_view shown(operand);
  // Through memory: a bracket, or a slot shown by its name after "ds:".
  if (shown.find('[') == std::string_view::npos && shown.find("ds:") == std::string_view::npos &&
      shown.find("cs:") == std::string_view::npos) {
    return std::nullopt;
  }
  std::string import = slot_name(shown);
  // A jump through a pointer of the file's own data ("off_40904C") leads to
  // no import.
  if (is_location_name(import)) return std::nullopt;
  if (!import.empty()) return import;
  // 32-bit position-independent stubs reach the GOT through ebx.
  if (own_name && shown.find("[ebx") != std::string_view::npos) return std::string(graph.func_name);
  return std::nullopt;
}

}  // namespace kernel::matching
