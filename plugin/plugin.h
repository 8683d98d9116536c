// The plug-in's face to the host: the descriptor the host reads after
// loading the module, and the three entries it reaches through it.
#pragma once

#include <cstdint>

#include "host/host.h"

// The host refuses a descriptor of any other interface version.
inline constexpr std::int32_t PLUGIN_INTERFACE_VERSION = 70;

// The descriptor is the module's only export.
#if defined(_WIN32)
#define PLUGIN_EXPORT __declspec(dllexport)
#else
#define PLUGIN_EXPORT
#endif

extern "C" {

using plugin_init_entry = std::int32_t(HOST_CALL*)();
using plugin_term_entry = void(HOST_CALL*)();
using plugin_run_entry = void(HOST_CALL*)(std::int32_t argument);

// Nine consecutive fields, each 32 bits on the 32-bit host.
struct plugin_descriptor {
  std::int32_t interface_version;
  std::int32_t plugin_flags;
  plugin_init_entry init_entry;
  plugin_term_entry term_entry;
  plugin_run_entry run_entry;
  const char* comment_text;
  const char* help_text;
  const char* menu_name;
  const char* hotkey;
};

PLUGIN_EXPORT extern const plugin_descriptor PLUGIN;

// 1 to serve the open database, 0 to decline it.
std::int32_t HOST_CALL plugin_init();
void HOST_CALL plugin_term();
// The graph command; the host's argument is not used.
void HOST_CALL plugin_run(std::int32_t argument);

}  // extern "C"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(plugin_descriptor) == 36);
#endif
