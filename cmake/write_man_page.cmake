# Writes the manual page qtrell(1) to OUTPUT with help2man, from what
# QTRELL prints for --help and --version, and one subsection per command
# from its own --help: the page and the help are the same text.
# Run as: cmake -DQTRELL=... -DHELP2MAN=... -DDOCS=... -DOUTPUT=... [-DGZIP=...]
# -P this file (DOCS: the folder of the installed documents; with GZIP,
# OUTPUT.gz as well).
execute_process(COMMAND ${QTRELL} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "qtrell: ${QTRELL} --help failed")
endif()

# The commands are the lines under "Subcommands:" of the program's help.
string(REGEX MATCH "\nSubcommands:\n(([ ]+[^\n]*\n)*)" listed "${help}")
string(REGEX MATCHALL "\n  [a-z][a-z-]*" words "\n${CMAKE_MATCH_1}")
if(NOT words)
  message(FATAL_ERROR "qtrell: no commands in ${QTRELL} --help")
endif()

# Text for roff, shown line by line as it is: a backslash is written \e,
# a minus sign \- (so that options can be copied), and a line that starts
# with a dot or a quote is kept from being read as a request.
function(roff_text text out_var)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

set(include_text "[COMMANDS]\n")
foreach(word IN LISTS words)
  string(STRIP "${word}" word)
  execute_process(COMMAND ${QTRELL} ${word} --help OUTPUT_VARIABLE command_help RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "qtrell: ${QTRELL} ${word} --help failed")
  endif()
  roff_text("${command_help}" command_help)
  string(APPEND include_text ".SS \"qtrell ${word}\"\n.nf\n${command_help}.fi\n")
endforeach()

# The description is the help's first line.
string(REGEX MATCH "^[^\n]*" description "${help}")
string(REGEX REPLACE "\\.$" "" description "${description}")
string(SUBSTRING "${description}" 0 1 first)
string(TOLOWER "${first}" first)
string(SUBSTRING "${description}" 1 -1 rest)

string(APPEND include_text "[SEE ALSO]
The reference of every command, with examples, output formats and measures,
is in README.md and the documents beside it in
.IR ${DOCS} .
")

set(include_file ${OUTPUT}.h2m)
file(WRITE ${include_file} "${include_text}")
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 "--name=${first}${rest}"
                        --include=${include_file} --output=${OUTPUT}.part ${QTRELL}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "qtrell: help2man failed for ${QTRELL}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
file(REMOVE ${include_file})

# The installed copy is compressed, as Debian keeps its manual pages; -n
# leaves the time out, so that the same page gives the same bytes.
if(GZIP)
  execute_process(COMMAND ${GZIP} -9n --stdout ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "qtrell: ${GZIP} failed for ${OUTPUT}")
  endif()
endif()
