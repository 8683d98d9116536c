// The command's exit statuses and one-line errors: those both hosts share.
#pragma once

#include "kernel/usage_error.h"

namespace cli {

using kernel::EXIT_GRAPH_SHOWN;
using kernel::EXIT_NO_GRAPH;
using kernel::EXIT_USAGE;
using kernel::report_line;
using kernel::report_usage_error;

}  // namespace cli
