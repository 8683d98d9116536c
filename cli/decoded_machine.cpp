/*
 * Lets a command stop early on a binary of another processor; a null image passes whatever the
 * processor's name.
 */
#include "cli/decoded_machine.h"

#include "common/usage_error.h"

namespace cli {

int refuse_other_processor(const std::string& path, const kernel::database& db) {
  if (db.image == nullptr || db.processor == X86_PROCESSOR) return 0;
  kernel::report_usage_error(path + ": the processor is " + db.processor + ", not " + X86_PROCESSOR +
                     ": only x86 code is read");
  return kernel::EXIT_NO_GRAPH;
}

}  // namespace cli
