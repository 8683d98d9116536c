#include <cstring>

#include "host/host.h"
#include "plugin/plugin.h"

extern "C" std::int32_t HOST_CALL plugin_init() {
  // The host ends the name with NUL; reading stops there, and the extra byte
  // keeps the copy a text even if it did not.
  char processor[sizeof host_database_info.processor + 1] = {};
  std::memcpy(processor, host_database_info.processor,
              strnlen(host_database_info.processor, sizeof host_database_info.processor));
  if (std::strcmp(processor, "metapc") == 0) return 1;
  show_message("[!] Detected an incompatible non-metapc CPU type: %s\n", processor);
  return 0;
}

extern "C" void HOST_CALL plugin_term() {}
