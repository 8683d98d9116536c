# The index tests read the bundled sample and the matching tests' edited
# copy of it, a static library of two members with a stripped program
# linked against it (tests/data/index), and open index files of their own
# making through SQLiteCpp.
if(TARGET index_tests)
  find_program(QTRELL_INDEX_AR ar)
  find_program(QTRELL_INDEX_STRIP strip)
  if(NOT QTRELL_INDEX_AR OR NOT QTRELL_INDEX_STRIP)
    qtrell_missing("ar and strip (for the index tests)" binutils)
  endif()
  set(files ${CMAKE_CURRENT_BINARY_DIR}/index)
  set(data ${CMAKE_CURRENT_SOURCE_DIR}/data/index)
  add_custom_command(
    OUTPUT ${files}/library.a ${files}/program_stripped
    COMMAND ${CMAKE_COMMAND} -E make_directory ${files}
    COMMAND ${CMAKE_C_COMPILER} -O2 -fno-inline -c -o ${files}/sum.o ${data}/library.c
    COMMAND ${CMAKE_C_COMPILER} -c -x c -o ${files}/empty.o /dev/null
    COMMAND ${CMAKE_COMMAND} -E remove -f ${files}/library.a
    COMMAND ${QTRELL_INDEX_AR} rcs ${files}/library.a ${files}/sum.o ${files}/empty.o
    COMMAND ${CMAKE_C_COMPILER} -O2 -fno-inline -o ${files}/program ${data}/program.c ${files}/library.a
    COMMAND ${QTRELL_INDEX_STRIP} --strip-all -o ${files}/program_stripped ${files}/program
    DEPENDS ${data}/library.c ${data}/program.c
    COMMENT "Building the index tests' static library and program"
    VERBATIM)
  add_custom_target(index_test_files DEPENDS ${files}/library.a ${files}/program_stripped)
  add_dependencies(index_tests index_test_files)
  target_link_libraries(index_tests PRIVATE qtrell_index qtrell_sqlite)
  add_dependencies(index_tests matching_test_files)
  target_compile_definitions(index_tests PRIVATE
    QTRELL_SAMPLE_ELF="${QTRELL_SAMPLE_ELF}"
    QTRELL_MATCHING_TEST_FILES="${CMAKE_CURRENT_BINARY_DIR}/matching"
    QTRELL_INDEX_TEST_FILES="${files}")
endif()
