/*
 * Fills in the record through which the host reaches the plug-in's entries.
 */
#include "plugin/plugin.h"

// Without extern, a const at this level would be invisible outside the file.
extern "C" PLUGIN_EXPORT const plugin_descriptor PLUGIN = {
    .interface_version = PLUGIN_INTERFACE_VERSION,
    .plugin_flags = 0,
    .init_entry = plugin_init,
    .term_entry = plugin_term,
    .run_entry = plugin_run,
    .comment_text = "Corvane Research Labs - Vessir's Grapher",
    .help_text = "[ Corvane Research Labs - Vessir's Grapher ]\n\n\n\n",
    .menu_name = "qTRELL",
    .hotkey = "Alt-3",
};
