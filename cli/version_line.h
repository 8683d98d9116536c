// What `--version` prints.
#pragma once

namespace cli {

// "qtrell VERSION", and " (commit HASH)" after it in a build from a git
// checkout; written at build time, so that printing it is all a run does.
extern const char VERSION_LINE[];

}  // namespace cli
