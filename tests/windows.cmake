# The Windows modules, checked from the native build: their tables read with
# mingw's binutils, and the plug-in run by its loader under Wine against the
# native `qtrell graph`. The modules come from the `windows` preset's build,
# which scripts/test.sh builds first. Until it is built these tests skip,
# saying how to build it (scripts/test.sh makes that a failure); a missing
# tool fails them with what to do.

set(QTRELL_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/windows CACHE PATH
    "The windows preset's build, whose modules the windows tests check")

function(qtrell_cross_tool variable name)
  find_program(${variable} i686-w64-mingw32-${name})
  if(NOT ${variable})
    set(${variable} i686-w64-mingw32-${name} PARENT_SCOPE)  # fails when run, saying so
  endif()
endfunction()
qtrell_cross_tool(QTRELL_MINGW_OBJDUMP objdump)
qtrell_cross_tool(QTRELL_MINGW_NM nm)
qtrell_cross_tool(QTRELL_MINGW_AR ar)

set(windows_bin ${QTRELL_WINDOWS_BUILD_DIR}/bin)
set(windows_scripts ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set(windows_data ${CMAKE_CURRENT_SOURCE_DIR}/data/windows)
set(windows_work ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(ordinals_table ${PROJECT_SOURCE_DIR}/host/host_ordinals.inc)
set(loader ${windows_bin}/qtrell-host.exe)
set(native_qtrell $<TARGET_FILE:qtrell>)

# A windows test: its command runs once the modules are built (see
# tests/windows/when_built.sh), the test skipped until then.
function(qtrell_windows_test name)
  add_test(NAME ${name} COMMAND bash ${windows_scripts}/when_built.sh ${windows_bin} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# ---- the module's tables ----
qtrell_windows_test(windows.module_tables
  bash ${windows_scripts}/module_tables.sh ${QTRELL_MINGW_OBJDUMP} ${windows_bin}/qtrell.plw
          ${ordinals_table})
qtrell_windows_test(windows.module_tables_rejects_broken_modules
  bash ${windows_scripts}/module_tables_selftest.sh ${QTRELL_MINGW_OBJDUMP}
          ${windows_bin}/qtrell.plw ${ordinals_table} ${windows_work}/selftest)
qtrell_windows_test(windows.ordinal_bindings
  bash ${windows_scripts}/ordinal_bindings.sh ${QTRELL_MINGW_AR} ${QTRELL_MINGW_NM}
          ${QTRELL_MINGW_OBJDUMP} ${QTRELL_WINDOWS_BUILD_DIR}/windows/libida_ordinals.a
          ${windows_bin}/ida.wll ${ordinals_table} ${windows_work}/bindings)
qtrell_windows_test(windows.descriptor
  bash ${windows_scripts}/descriptor.sh ${QTRELL_MINGW_OBJDUMP} ${windows_bin}/qtrell.plw)
set_tests_properties(windows.module_tables windows.module_tables_rejects_broken_modules
  windows.ordinal_bindings windows.descriptor PROPERTIES LABELS windows)

# ---- Wine: one prefix for the run, made before and left idle after ----
set(wine_environment
  WINEPREFIX=${windows_work}/wine-prefix WINEARCH=win32 WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml=")
qtrell_windows_test(windows.wine_prefix bash ${windows_scripts}/wine_prefix.sh)
qtrell_windows_test(windows.wine_server_idle wineserver -w)
set_tests_properties(windows.wine_prefix windows.wine_server_idle PROPERTIES
  LABELS windows ENVIRONMENT "${wine_environment}" ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
set_tests_properties(windows.wine_prefix PROPERTIES FIXTURES_SETUP qtrell_wine TIMEOUT 300)
set_tests_properties(windows.wine_server_idle PROPERTIES FIXTURES_CLEANUP qtrell_wine)

function(qtrell_wine_test name)
  set_tests_properties(${name} PROPERTIES
    LABELS windows FIXTURES_REQUIRED qtrell_wine TIMEOUT 300
    ENVIRONMENT "${wine_environment}" ENVIRONMENT_MODIFICATION "DISPLAY=unset:")
endfunction()

qtrell_windows_test(windows.wine.digest_vectors wine ${windows_bin}/digest_vectors.exe)
qtrell_wine_test(windows.wine.digest_vectors)

# The loader's refusals, in folders laid out by the windows build.
qtrell_windows_test(windows.wine.loader_refuses_other_version
  bash ${windows_scripts}/loader_refusal.sh
          ${QTRELL_WINDOWS_BUILD_DIR}/fixtures/other_version/qtrell-host.exe
          ${windows_data}/branches.json ${windows_work}/other_version
          "qtrell: the plug-in's interface version is 69, not 70")
qtrell_windows_test(windows.wine.loader_without_module
  bash ${windows_scripts}/loader_refusal.sh
          ${QTRELL_WINDOWS_BUILD_DIR}/fixtures/no_module/qtrell-host.exe
          ${windows_data}/branches.json ${windows_work}/no_module
          "qtrell: cannot load qtrell.plw")
qtrell_wine_test(windows.wine.loader_refuses_other_version)
qtrell_wine_test(windows.wine.loader_without_module)

# One case: NAME, expected STATUS, the DATABASE, an INPUT file for the
# terminal, and the command's ARGS (@DIR@ is the run's output folder).
function(qtrell_wine_case name)
  cmake_parse_arguments(PARSE_ARGV 1 case "" "STATUS;DATABASE;INPUT" "ARGS")
  if(NOT case_INPUT)
    set(case_INPUT -)
  endif()
  qtrell_windows_test(windows.wine.${name}
    bash ${windows_scripts}/compare_with_native.sh ${native_qtrell} ${loader}
            ${windows_work}/${name} ${case_STATUS} ${case_INPUT} ${case_DATABASE} ${case_ARGS})
  qtrell_wine_test(windows.wine.${name})
endfunction()

set(branches ${windows_data}/branches.json)
set(output --output @DIR@/graph.gdl)
qtrell_wine_case(defaults STATUS 0 DATABASE ${branches} ARGS ${output})
qtrell_wine_case(temporary_file STATUS 0 DATABASE ${branches})
qtrell_wine_case(by_function_name STATUS 0 DATABASE ${branches} ARGS --function helper ${output})
# A database file names its functions exactly: an undecorated or demangled
# name is no name of it.
qtrell_wine_case(by_undecorated_name STATUS 2 DATABASE ${PROJECT_SOURCE_DIR}/examples/sample.json
  ARGS --function printf ${output})
qtrell_wine_case(by_demangled_name STATUS 2 DATABASE ${branches} ARGS --function qtrell::probe ${output})
qtrell_wine_case(every_setting STATUS 0 DATABASE ${branches} ARGS
  --address 0x401009 --set "Edge Type=manhattan" --set layoutalgorithm=MaxDepthSlow
  --set "Enable Finetuning=no" --set "strip-comments=yes" --set "Layout Downfactor=-7"
  --set "X-Line Space=2147483647" --set "X-Node Space=0" ${output})
qtrell_wine_case(base_has_no_effect STATUS 0 DATABASE ${branches} ARGS --base 0x10000000 ${output})
qtrell_wine_case(interactive STATUS 0 DATABASE ${branches}
  INPUT ${windows_data}/interactive_answers.txt ARGS --interactive ${output})
qtrell_wine_case(declines_other_processor STATUS 1 DATABASE ${windows_data}/not_metapc.json
  ARGS ${output})
qtrell_wine_case(outside_every_function STATUS 1 DATABASE ${branches}
  ARGS --address 0x401017 ${output})
qtrell_wine_case(cancel STATUS 1 DATABASE ${branches} ARGS --cancel ${output})
qtrell_wine_case(output_cannot_be_opened STATUS 1 DATABASE ${branches}
  ARGS --output @DIR@/missing/graph.gdl)
qtrell_wine_case(output_cannot_be_written STATUS 1 DATABASE ${branches} ARGS --output /dev/full)
qtrell_wine_case(unknown_form_field STATUS 2 DATABASE ${branches} ARGS --set Colour=red ${output})
qtrell_wine_case(unknown_button STATUS 2 DATABASE ${branches} ARGS --set "Edge Type=curved" ${output})
qtrell_wine_case(unknown_function STATUS 2 DATABASE ${branches} ARGS --function nosuch ${output})
qtrell_wine_case(bad_address STATUS 2 DATABASE ${branches} ARGS --address 0x1000000000 ${output})
qtrell_wine_case(address_and_function STATUS 2 DATABASE ${branches}
  ARGS --address 0x401000 --function helper ${output})
qtrell_wine_case(bad_base STATUS 2 DATABASE ${branches} ARGS --base 0x401zz0 ${output})
qtrell_wine_case(unexpected_argument STATUS 2 DATABASE ${branches} ARGS extra ${output})
qtrell_wine_case(unknown_option STATUS 2 DATABASE ${branches} ARGS --colour ${output})
qtrell_wine_case(setting_without_value STATUS 2 DATABASE ${branches} ARGS --set novalue ${output})
qtrell_wine_case(cancel_and_interactive STATUS 2 DATABASE ${branches}
  ARGS --cancel --interactive ${output})
qtrell_wine_case(missing_database STATUS 2 DATABASE ${windows_data}/no_such_database.json
  ARGS ${output})
qtrell_wine_case(refused_database STATUS 2 DATABASE ${windows_data}/overlapping_items.json
  ARGS ${output})

# Every database file of the tests, from the cursor and from each function's
# start; the bundled sample must draw every one of its functions.
function(qtrell_wine_each_function database expected_status)
  file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${database})
  string(REGEX REPLACE "\\.json$" "" name ${name})
  string(REGEX REPLACE "[/\\\\]" "." name ${name})
  qtrell_windows_test(windows.wine.each_function.${name}
    bash ${windows_scripts}/compare_each_function.sh ${native_qtrell} ${loader}
            ${windows_work}/each/${name} ${database} ${expected_status})
  qtrell_wine_test(windows.wine.each_function.${name})
endfunction()

file(GLOB_RECURSE test_databases CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/*.json)
list(FILTER test_databases EXCLUDE REGEX "/data/golden/")  # exports of binaries graphed already
foreach(database ${test_databases})
  qtrell_wine_each_function(${database} any)
endforeach()
qtrell_wine_each_function(${PROJECT_SOURCE_DIR}/examples/sample.json 0)
# Tail calls, and a jump into another function's middle.
qtrell_wine_each_function(${CMAKE_CURRENT_SOURCE_DIR}/model/cases/tail_calls.json 0)

# The bundled sample's binaries, exported by the native command: every
# function of the ELF, and the sample's own functions of the PE (the hundred
# functions of its C runtime would add minutes under Wine).
set(sample_functions _sum_to _classify _weekday_hours _find_char _main)
qtrell_windows_test(windows.wine.sample_export.elf
  bash ${windows_scripts}/compare_export.sh ${native_qtrell} ${loader}
          ${windows_work}/sample_export_elf ${QTRELL_SAMPLE_ELF})
qtrell_windows_test(windows.wine.sample_export.pe
  bash ${windows_scripts}/compare_export.sh ${native_qtrell} ${loader}
          ${windows_work}/sample_export_pe ${QTRELL_SAMPLE_PE} ${sample_functions})
qtrell_wine_test(windows.wine.sample_export.elf)
qtrell_wine_test(windows.wine.sample_export.pe)
