# The matching tests diff the bundled sample against a copy with two
# functions edited and one added (tests/data/matching/sample_edited.c),
# built with the sample's own compilers and flags, and the stripped copies
# of both; and a program of functions whose code is the same
# (tests/data/matching/twins.c) against itself. The PE builds only with
# mingw-w64.
if(TARGET matching_tests)
  find_program(QTRELL_MATCHING_STRIP strip)
  if(NOT QTRELL_MATCHING_STRIP)
    qtrell_missing("strip (for the matching tests)" binutils)
  endif()
  set(files ${CMAKE_CURRENT_BINARY_DIR}/matching)
  set(edited_source ${CMAKE_CURRENT_SOURCE_DIR}/data/matching/sample_edited.c)
  set(twins_source ${CMAKE_CURRENT_SOURCE_DIR}/data/matching/twins.c)
  set(pe_commands)
  set(pe_outputs)
  if(QTRELL_WITH_MINGW)
    find_program(QTRELL_MATCHING_MINGW_STRIP i686-w64-mingw32-strip)
    if(NOT QTRELL_MATCHING_MINGW_STRIP)
      qtrell_missing("i686-w64-mingw32-strip (for the matching tests)" binutils-mingw-w64-i686)
    endif()
    set(pe_commands
      COMMAND ${QTRELL_MINGW_CC} ${QTRELL_SAMPLE_FLAGS} -o ${files}/edited.exe ${edited_source}
      COMMAND ${QTRELL_MATCHING_MINGW_STRIP} --strip-all -o ${files}/sample_stripped.exe ${QTRELL_SAMPLE_PE}
      COMMAND ${QTRELL_MATCHING_MINGW_STRIP} --strip-all -o ${files}/edited_stripped.exe ${files}/edited.exe
      COMMAND ${QTRELL_MINGW_CC} ${QTRELL_SAMPLE_FLAGS} -o ${files}/twins.exe ${twins_source}
      COMMAND ${QTRELL_MATCHING_MINGW_STRIP} --strip-all -o ${files}/twins_stripped.exe ${files}/twins.exe)
    set(pe_outputs ${files}/edited.exe ${files}/sample_stripped.exe ${files}/edited_stripped.exe
                   ${files}/twins.exe ${files}/twins_stripped.exe)
  endif()

  add_custom_command(
    OUTPUT ${files}/edited.elf ${files}/sample_stripped.elf ${files}/edited_stripped.elf
           ${files}/twins.elf ${files}/twins_stripped.elf ${pe_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${files}
    COMMAND ${CMAKE_C_COMPILER} ${QTRELL_SAMPLE_FLAGS} -o ${files}/edited.elf ${edited_source}
    COMMAND ${QTRELL_MATCHING_STRIP} --strip-all -o ${files}/sample_stripped.elf ${QTRELL_SAMPLE_ELF}
    COMMAND ${QTRELL_MATCHING_STRIP} --strip-all -o ${files}/edited_stripped.elf ${files}/edited.elf
    COMMAND ${CMAKE_C_COMPILER} ${QTRELL_SAMPLE_FLAGS} -o ${files}/twins.elf ${twins_source}
    COMMAND ${QTRELL_MATCHING_STRIP} --strip-all -o ${files}/twins_stripped.elf ${files}/twins.elf
    ${pe_commands}
    DEPENDS ${edited_source} ${twins_source} ${QTRELL_SAMPLE_ELF} ${QTRELL_SAMPLE_PE}
    COMMENT "Building and stripping the edited sample for the matching tests"
    VERBATIM)
  add_custom_target(matching_test_files DEPENDS ${files}/edited.elf ${files}/edited_stripped.elf
                                               ${files}/twins.elf ${files}/twins_stripped.elf ${pe_outputs})
  add_dependencies(matching_test_files qtrell_samples)
  add_dependencies(matching_tests matching_test_files)

  target_compile_definitions(matching_tests PRIVATE
    QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}"
    QTRELL_SAMPLE_ELF="${QTRELL_SAMPLE_ELF}"
    QTRELL_MATCHING_TEST_FILES="${files}")
endif()

# The side-by-side page in a real browser (headless Chromium through
# Selenium, with Debian's own Python), over the edited sum_to of both
# builds. Without chromium, chromium-driver or python3-selenium it says
# which is missing and counts as skipped.
if(TARGET matching_tests)
  find_program(QTRELL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT QTRELL_SYSTEM_PYTHON)
    set(QTRELL_SYSTEM_PYTHON python3)
  endif()
  set(diff_page_pairs --pair elf ${QTRELL_SAMPLE_ELF} ${files}/edited.elf
                      --pair elf_identical ${QTRELL_SAMPLE_ELF} ${files}/edited.elf)
  if(QTRELL_WITH_MINGW)
    list(APPEND diff_page_pairs --pair pe ${QTRELL_SAMPLE_PE} ${files}/edited.exe)
  endif()
  add_test(NAME matching.diff_page
    COMMAND ${QTRELL_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/matching/diff_page_test.py
            --qtrell $<TARGET_FILE:qtrell> ${diff_page_pairs})
  set_tests_properties(matching.diff_page PROPERTIES LABELS "matching;browser" TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

# The HTML report's table sorts in a real browser (headless Chromium through
# Selenium); without chromium, chromium-driver or python3-selenium the test
# says which is missing and counts as skipped.
if(TARGET matching_tests)
  add_test(NAME matching.report_browser
    COMMAND ${QTRELL_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/matching/report_browser_test.py
            --qtrell $<TARGET_FILE:qtrell> --old ${QTRELL_SAMPLE_ELF} --new ${files}/edited.elf)
  set_tests_properties(matching.report_browser PROPERTIES LABELS "matching;browser" TIMEOUT 120
                       SKIP_RETURN_CODE 77)
endif()
