# Finds the native build's dependencies. A missing one stops configuring
# with the Debian package that brings it.
function(qtrell_missing what package)
  message(FATAL_ERROR
    "qtrell: ${what} not found. Install it with: apt-get install ${package}\n"
    "(or run scripts/setup.sh, which installs everything qtrell needs)")
endfunction()

find_package(nlohmann_json 3 CONFIG QUIET)
if(NOT nlohmann_json_FOUND)
  qtrell_missing("nlohmann-json" nlohmann-json3-dev)
endif()

find_package(CLI11 CONFIG QUIET)
if(NOT CLI11_FOUND)
  qtrell_missing("CLI11" libcli11-dev)
endif()

# The static libcrypto spares every run the dynamic loading of a large
# shared library.
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL QUIET COMPONENTS Crypto)
if(NOT OpenSSL_FOUND)
  qtrell_missing("OpenSSL libcrypto" libssl-dev)
endif()

find_package(zydis CONFIG QUIET)
if(NOT zydis_FOUND)
  qtrell_missing("Zydis" libzydis-dev)
endif()

# LLVM's Support library wants terminfo; its static form, where there is one,
# spares the dynamic loading too.
find_library(QTRELL_STATIC_TERMINFO NAMES libtinfo.a)
if(QTRELL_STATIC_TERMINFO)
  set(Terminfo_LIBRARIES ${QTRELL_STATIC_TERMINFO})
endif()

# Graphviz's C libraries lay out and draw the viewer's pictures.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(GRAPHVIZ QUIET IMPORTED_TARGET libgvc libcgraph)
endif()
if(NOT GRAPHVIZ_FOUND)
  qtrell_missing("Graphviz's libgvc and libcgraph" libgraphviz-dev)
endif()

# cpp-httplib serves the graph browser. Debian ships it compiled, built with
# OpenSSL, zlib and Brotli: its pkg-config file brings the definitions its
# header needs to match the library.
if(PkgConfig_FOUND)
  pkg_check_modules(HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
endif()
if(NOT HTTPLIB_FOUND)
  qtrell_missing("cpp-httplib" "libcpp-httplib-dev")
endif()

# LLVM's Support library wants zlib too; its static form spares the
# dynamic loading of one more library.
find_library(QTRELL_STATIC_ZLIB NAMES libz.a)
if(QTRELL_STATIC_ZLIB)
  set(ZLIB_LIBRARY_RELEASE ${QTRELL_STATIC_ZLIB})
endif()
# LLVM_DIR, when given, says where LLVM 14 is; Debian's place is the hint.
find_package(LLVM 14 CONFIG QUIET HINTS /usr/lib/llvm-14/lib/cmake/llvm)
if(NOT LLVM_FOUND)
  qtrell_missing("LLVM 14" llvm-14-dev)
endif()

if(QTRELL_BUILD_TESTS)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    qtrell_missing("GoogleTest" "libgtest-dev libgmock-dev")
  endif()
endif()

if(QTRELL_BUILD_BENCHMARKS)
  find_package(benchmark CONFIG QUIET)
  if(NOT benchmark_FOUND)
    qtrell_missing("Google Benchmark" libbenchmark-dev)
  endif()
endif()

# The function index: SQLite through SQLiteCpp, and xxHash for its sketches.
# Their static forms, so that the commands that never open an index load
# no more shared libraries than before.
find_path(QTRELL_SQLITECPP_INCLUDE SQLiteCpp/SQLiteCpp.h)
find_library(QTRELL_SQLITECPP NAMES libSQLiteCpp.a SQLiteCpp)
find_library(QTRELL_SQLITE3 NAMES libsqlite3.a sqlite3)
if(NOT QTRELL_SQLITECPP_INCLUDE OR NOT QTRELL_SQLITECPP OR NOT QTRELL_SQLITE3)
  qtrell_missing("SQLiteCpp and SQLite" "libsqlitecpp-dev libsqlite3-dev")
endif()
find_path(QTRELL_XXHASH_INCLUDE xxhash.h)
find_library(QTRELL_XXHASH NAMES libxxhash.a xxhash)
if(NOT QTRELL_XXHASH_INCLUDE OR NOT QTRELL_XXHASH)
  qtrell_missing("xxHash" libxxhash-dev)
endif()
find_package(Threads REQUIRED)
add_library(qtrell_sqlite INTERFACE)
target_include_directories(qtrell_sqlite SYSTEM INTERFACE ${QTRELL_SQLITECPP_INCLUDE})
target_link_libraries(qtrell_sqlite INTERFACE ${QTRELL_SQLITECPP} ${QTRELL_SQLITE3} Threads::Threads ${CMAKE_DL_LIBS} m)
add_library(qtrell_xxhash INTERFACE)
target_include_directories(qtrell_xxhash SYSTEM INTERFACE ${QTRELL_XXHASH_INCLUDE})
target_link_libraries(qtrell_xxhash INTERFACE ${QTRELL_XXHASH})
