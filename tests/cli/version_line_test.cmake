# cmake/write_version_line.cmake: the commit in a git checkout of the
# source tree, the version alone in a tree without git or inside another
# project's checkout, and an unchanged file left untouched.
# Run as: cmake -DWORK=DIR -DSCRIPT=write_version_line.cmake -P this file
find_program(GIT git REQUIRED)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/plain ${WORK}/checkout/inner)

function(run_git)
  execute_process(COMMAND ${GIT} -C ${WORK}/checkout -c user.name=t -c user.email=t@t ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "git ${ARGN} failed")
  endif()
  set(git_out "${out}" PARENT_SCOPE)
endfunction()
run_git(init -q)
file(WRITE ${WORK}/checkout/inner/file "x\n")
run_git(add inner/file)
run_git(commit -q -m first)
run_git(rev-parse --short=12 HEAD)
set(commit "${git_out}")

function(version_line source_dir out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source_dir} -DVERSION=1.2.3
                          -DOUTPUT=${WORK}/line.cpp -P ${SCRIPT}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${SCRIPT} failed for ${source_dir}")
  endif()
  file(READ ${WORK}/line.cpp text)
  string(REGEX MATCH "VERSION_LINE\\[\\] = \"([^\"]*)\"" found "${text}")
  set(${out_var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# source tree | the line it gets
set(cases
  "checkout|qtrell 1.2.3 (commit ${commit})"
  "plain|qtrell 1.2.3"
  "checkout/inner|qtrell 1.2.3")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 tree)
  list(GET fields 1 expected)
  version_line(${WORK}/${tree} line)
  if(NOT line STREQUAL expected)
    message(SEND_ERROR "${tree}: \"${line}\", expected \"${expected}\"")
  endif()
endforeach()

# The same line again keeps the file's time, so nothing is compiled again.
file(TIMESTAMP ${WORK}/line.cpp before "%s%f")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
version_line(${WORK}/checkout/inner line)
file(TIMESTAMP ${WORK}/line.cpp after "%s%f")
if(NOT before STREQUAL after)
  message(SEND_ERROR "an unchanged line rewrote the file")
endif()
file(REMOVE_RECURSE ${WORK})
