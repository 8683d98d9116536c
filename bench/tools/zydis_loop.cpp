// The floor of fingerprinting a whole file: Zydis decodes and formats
// (Intel syntax, into one reused buffer) every instruction of the given
// stretches of a file's code, one after another on one thread, stepping
// one byte where the bytes do not decode. It prints the instructions and
// bytes it went through, so that the work cannot be left out.
//
// Usage: zydis_loop 32|64 FILE OFFSET:SIZE:ADDRESS...   (hexadecimal,
// as objdump -h prints them)
#include <Zydis/Zydis.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct stretch {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t address = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "zydis_loop: %s\n", what.c_str());
  std::exit(2);
}

stretch stretch_of(const std::string& text) {
  stretch s;
  char colon1 = 0;
  char colon2 = 0;
  if (std::sscanf(text.c_str(), "%llx%c%llx%c%llx", reinterpret_cast<unsigned long long*>(&s.offset), &colon1,
                  reinterpret_cast<unsigned long long*>(&s.size), &colon2,
                  reinterpret_cast<unsigned long long*>(&s.address)) != 5 ||
      colon1 != ':' || colon2 != ':') {
    fail("not OFFSET:SIZE:ADDRESS: " + text);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) fail("usage: zydis_loop 32|64 FILE OFFSET:SIZE:ADDRESS...");
  const std::string_view mode(argv[1]);
  if (mode != "32" && mode != "64") fail("the mode is 32 or 64, not " + std::string(mode));
  const bool long_mode = mode == "64";
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) fail(std::string("cannot read ") + argv[2]);

  ZydisDecoder decoder;
  ZydisFormatter formatter;
  if (!ZYAN_SUCCESS(ZydisDecoderInit(&decoder, long_mode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                                     long_mode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32)) ||
      !ZYAN_SUCCESS(ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL))) {
    fail("Zydis refuses its set-up");
  }
  std::uint64_t instructions = 0;
  std::uint64_t characters = 0;
  char text[256];
  for (int i = 3; i < argc; ++i) {
    const stretch s = stretch_of(argv[i]);
    if (s.offset > file.size() || s.size > file.size() - s.offset) fail(std::string("past the file's end: ") + argv[i]);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data() + s.offset);
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    for (std::uint64_t at = 0; at < s.size;) {
      if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes + at, s.size - at, &instruction, operands))) {
        ++at;
        continue;
      }
      if (ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &instruction, operands,
                                                       instruction.operand_count_visible, text, sizeof text,
                                                       s.address + at, nullptr))) {
        characters += std::string_view(text).size();
      }
      ++instructions;
      at += instruction.length;
    }
  }
  std::printf("%llu instructions, %llu characters\n", static_cast<unsigned long long>(instructions),
              static_cast<unsigned long long>(characters));
  return 0;
}
