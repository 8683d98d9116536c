# Writes OUTPUT, a C++ source that defines cli::VERSION_LINE: "qtrell
# VERSION", and in a build from a git checkout of SOURCE_DIR the commit it
# was built from. Run at every build (cmake -P), it rewrites the file only
# when the line changed, so that a build without a new commit compiles
# nothing. A source tree without git, or inside another project's
# checkout, gets the version alone.
set(line "qtrell ${VERSION}")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT top_failed)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(NOT top_failed AND top STREQUAL source)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    OUTPUT_VARIABLE commit RESULT_VARIABLE commit_failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT commit_failed AND commit MATCHES "^[0-9a-f]+$")
      string(APPEND line " (commit ${commit})")
    endif()
  endif()
endif()
set(source_text "// Made by cmake/write_version_line.cmake at build time.
#include \"cli/version_line.h\"

namespace cli {

const char VERSION_LINE[] = \"${line}\";

}  // namespace cli
")
# file(CONFIGURE) leaves an unchanged file, and its time, as it is.
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "${source_text}" @ONLY)
