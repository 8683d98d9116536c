# The fuzz targets' checks, tested on the samples and the tests' own files
# and against what the qtrell command prints.
if(TARGET fuzz_tests)
  target_link_libraries(fuzz_tests PRIVATE qtrell_fuzz_checks)
  add_dependencies(fuzz_tests qtrell_samples)
  target_compile_definitions(fuzz_tests PRIVATE
    QTRELL_SAMPLE_PE="${QTRELL_SAMPLE_PE}"
    QTRELL_SAMPLE_ELF="${QTRELL_SAMPLE_ELF}")
endif()
