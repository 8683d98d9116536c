# The cluster indexer on a real Dask scheduler and two workers on
# 127.0.0.1 (Debian's python3-distributed, for its own Python), over the
# samples and the matching tests' builds.
find_program(QTRELL_CLUSTER_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(QTRELL_DASK dask PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT QTRELL_CLUSTER_PYTHON OR NOT QTRELL_DASK)
  qtrell_missing("Dask distributed (for the cluster test)" python3-distributed)
endif()
set(cluster_files ${QTRELL_SAMPLE_ELF} ${CMAKE_CURRENT_BINARY_DIR}/matching/edited.elf
                  ${CMAKE_CURRENT_BINARY_DIR}/matching/twins.elf)
if(QTRELL_WITH_MINGW)
  list(APPEND cluster_files ${QTRELL_SAMPLE_PE})
endif()
add_test(NAME cluster.index
         COMMAND ${QTRELL_CLUSTER_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/cluster/cluster_test.py
                 --qtrell $<TARGET_FILE:qtrell> ${cluster_files})
set_tests_properties(cluster.index PROPERTIES LABELS cluster TIMEOUT 300)
