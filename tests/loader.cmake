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
  add_custom_target(loader_test_files DEPENDS ${files}/sample.elf.nm ${files}/stripped.elf ${pe_outputs})
  add_dependencies(loader_test_files qtrell_samples)
  add_dependencies(loader_tests loader_test_files)

  target_compile_definitions(loader_tests PRIVATE
    QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}"
    QTRELL_SAMPLE_ELF="${QTRELL_SAMPLE_ELF}"
    QTRELL_BINARY_TEST_FILES="${files}")
endif()
