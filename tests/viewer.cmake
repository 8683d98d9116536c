# The viewer's tests run qtrell and read the bundled sample.
if(TARGET viewer_tests)
  add_dependencies(viewer_tests qtrell_samples)
  target_compile_definitions(viewer_tests PRIVATE QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}")
endif()

# Every graph file qtrell writes reads back as written: random databases of
# the model's generator, and every function of the samples and of real
# binaries (those of tests/realbin.cmake, when they are here).
set(QTRELL_READ_BACK_BINARIES ${QTRELL_SAMPLE_PE} ${QTRELL_SAMPLE_ELF})
foreach(binary /usr/bin/ls /usr/lib/i386-linux-gnu/wine/i386-windows/comcat.dll
               /usr/lib/i386-linux-gnu/wine/i386-windows/httpapi.dll)
  if(EXISTS ${binary})
    list(APPEND QTRELL_READ_BACK_BINARIES ${binary})
  endif()
endforeach()
add_test(NAME viewer.read_written
  COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/viewer/read_written.py --qtrell $<TARGET_FILE:qtrell>
          --count 300 --seed 1 ${QTRELL_READ_BACK_BINARIES})
set_tests_properties(viewer.read_written PROPERTIES LABELS viewer TIMEOUT 600)

# The pictures' tests draw through the drawing program built beside qtrell.
if(TARGET viewer_tests)
  add_dependencies(viewer_tests qtrell-draw)
  target_compile_definitions(viewer_tests PRIVATE QTRELL_DRAW_EXE="$<TARGET_FILE:qtrell-draw>")
endif()
