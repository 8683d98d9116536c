# Module definition files for ida.wll, generated from the one table of host
# exports (host/host_ordinals.inc) so that the numbers live in one place.

set(QTRELL_ORDINALS_TABLE ${PROJECT_SOURCE_DIR}/host/host_ordinals.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QTRELL_ORDINALS_TABLE})

# One "name @ordinal NONAME [DATA]" line per table entry.
function(qtrell_ordinal_exports out_var)
  file(STRINGS ${QTRELL_ORDINALS_TABLE} entries
       REGEX "^HOST_(FUNCTION|DATA)\\([A-Za-z_0-9]+, *[0-9]+\\)")
  if(NOT entries)
    message(FATAL_ERROR "qtrell: no host exports found in ${QTRELL_ORDINALS_TABLE}")
  endif()
  set(lines "")
  foreach(entry ${entries})
    string(REGEX MATCH "^HOST_(FUNCTION|DATA)\\(([A-Za-z_0-9]+), *([0-9]+)\\)" _ "${entry}")
    set(line "  ${CMAKE_MATCH_2} @${CMAKE_MATCH_3} NONAME")
    if(CMAKE_MATCH_1 STREQUAL "DATA")
      string(APPEND line " DATA")
    endif()
    string(APPEND lines "${line}\n")
  endforeach()
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# What the plug-in links against: the host kernel's operations by number.
function(qtrell_write_import_def path)
  qtrell_ordinal_exports(exports)
  file(CONFIGURE OUTPUT ${path} CONTENT "LIBRARY \"ida.wll\"\nEXPORTS\n${exports}" @ONLY)
endfunction()

# The stand-in kernel's own exports: the same numbers, plus the named
# functions its loader uses to configure it.
function(qtrell_write_kernel_def path)
  qtrell_ordinal_exports(exports)
  foreach(name ${ARGN})
    string(APPEND exports "  ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "LIBRARY \"ida.wll\"\nEXPORTS\n${exports}" @ONLY)
endfunction()
