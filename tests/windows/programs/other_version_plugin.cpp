// A plug-in module of another interface version, which the loader must
// refuse without calling any of its entries.
#include <cstdio>
#include <cstdlib>

#include "plugin/plugin.h"

namespace {

[[noreturn]] void entry_called(const char* entry) {
  std::fprintf(stderr, "other_version_plugin: the loader called %s\n", entry);
  std::exit(3);
}

std::int32_t HOST_CALL refused_init() { entry_called("init"); }
void HOST_CALL refused_term() { entry_called("term"); }
void HOST_CALL refused_run(std::int32_t) { entry_called("run"); }

}  // namespace

extern "C" const plugin_descriptor PLUGIN{
    PLUGIN_INTERFACE_VERSION - 1, 0, refused_init, refused_term, refused_run,
    "other version", "other version", "other version", "Alt-3",
};
