# Small mingw programs whose start-up names main and WinMain, each built,
# listed by nm and stripped into `directory`: a console program, a window
# program, and one of UTF-16 arguments (-municode), in 32-bit code and, with
# x86_64-w64-mingw32-gcc, in 64-bit code. Sets start_up_outputs to their
# files.
function(qtrell_start_up_programs directory)
  set(source_dir ${CMAKE_CURRENT_SOURCE_DIR}/data/loader/start_up)
  find_program(QTRELL_MINGW64_CC x86_64-w64-mingw32-gcc)
  find_program(QTRELL_MINGW64_NM x86_64-w64-mingw32-nm)
  find_program(QTRELL_MINGW64_STRIP x86_64-w64-mingw32-strip)
  set(targets "i686|${QTRELL_MINGW_CC}|${QTRELL_MINGW_NM_TOOL}|${QTRELL_MINGW_STRIP}")
  if(QTRELL_MINGW64_CC AND QTRELL_MINGW64_NM AND QTRELL_MINGW64_STRIP)
    list(APPEND targets "x86_64|${QTRELL_MINGW64_CC}|${QTRELL_MINGW64_NM}|${QTRELL_MINGW64_STRIP}")
  endif()
  set(outputs)
  foreach(target IN LISTS targets)
    string(REPLACE "|" ";" tools "${target}")
    list(GET tools 0 arch)
    list(GET tools 1 cc)
    list(GET tools 2 nm)
    list(GET tools 3 strip)
    foreach(program console window wide_window)
      set(source ${source_dir}/${program}.c)
      set(flags -O2)
      if(program STREQUAL "window")
        set(flags -O2 -mwindows)
      elseif(program STREQUAL "wide_window")
        set(source ${source_dir}/window.c)
        set(flags -O2 -mwindows -municode)
      endif()
      set(built ${directory}/${arch}-${program}.exe)
      add_custom_command(
        OUTPUT ${built}.nm ${built}.stripped
        COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
        COMMAND ${cc} ${flags} -o ${built} ${source}
        COMMAND ${nm} --defined-only ${built} > ${built}.nm
        COMMAND ${strip} --strip-all -o ${built}.stripped ${built}
        DEPENDS ${source}
        COMMENT "Building the ${arch} start-up program ${program}"
        VERBATIM)
      list(APPEND outputs ${built}.nm ${built}.stripped)
    endforeach()
  endforeach()
  set(start_up_outputs ${outputs} PARENT_SCOPE)
endfunction()

# The binary tests read the bundled samples, their stripped copies and
# binutils' own listing of the samples' symbols (the reading they are
# checked against), and run qtrell with the cli tests' runner. Without
# mingw-w64 there is no sample PE, and nothing of it to list or strip.
if(TARGET loader_tests)
  find_program(QTRELL_NM nm)
  find_program(QTRELL_STRIP strip)
  if(NOT QTRELL_NM OR NOT QTRELL_STRIP)
    qtrell_missing("nm and strip (for the binary tests)" binutils)
  endif()
  set(files ${CMAKE_CURRENT_BINARY_DIR}/loader)
  set(pe_commands)
  set(pe_outputs)
  set(start_up_outputs)
  if(QTRELL_WITH_MINGW)
    find_program(QTRELL_MINGW_NM_TOOL i686-w64-mingw32-nm)
    find_program(QTRELL_MINGW_STRIP i686-w64-mingw32-strip)
    if(NOT QTRELL_MINGW_NM_TOOL OR NOT QTRELL_MINGW_STRIP)
      qtrell_missing("i686-w64-mingw32-nm and -strip (for the binary tests)" binutils-mingw-w64-i686)
    endif()
    set(pe_commands
      COMMAND ${QTRELL_MINGW_NM_TOOL} --defined-only ${QTRELL_SAMPLE_PE} > ${files}/sample.exe.nm
      COMMAND ${QTRELL_MINGW_STRIP} --strip-all -o ${files}/stripped.exe ${QTRELL_SAMPLE_PE})
    set(pe_outputs ${files}/sample.exe.nm ${files}/stripped.exe)
    qtrell_start_up_programs(${files}/start_up)
  endif()

  add_custom_command(
    OUTPUT ${files}/sample.elf.nm ${files}/stripped.elf ${pe_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${files}
    COMMAND ${QTRELL_NM} --defined-only --print-size ${QTRELL_SAMPLE_ELF} > ${files}/sample.elf.nm
    COMMAND ${QTRELL_STRIP} --strip-all -o ${files}/stripped.elf ${QTRELL_SAMPLE_ELF}
    ${pe_commands}
    DEPENDS ${QTRELL_SAMPLE_ELF} ${QTRELL_SAMPLE_PE}
    COMMENT "Listing and stripping the samples for the binary tests"
    VERBATIM)
  add_custom_target(loader_test_files DEPENDS ${files}/sample.elf.nm ${files}/stripped.elf ${pe_outputs}
                                              ${start_up_outputs})
  add_dependencies(loader_test_files qtrell_samples)
  add_dependencies(loader_tests loader_test_files)

  target_compile_definitions(loader_tests PRIVATE
    QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}"
    QTRELL_SAMPLE_ELF="${QTRELL_SAMPLE_ELF}"
    QTRELL_BINARY_TEST_FILES="${files}")
endif()
