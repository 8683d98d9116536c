# qtrell on real binaries: 32-bit PE DLLs of Debian's libwine:i386 (which
# scripts/setup.sh brings with wine32:i386), a 32-bit ELF of libc6:i386 and a
# stripped 64-bit ELF of coreutils.  realbin.inputs checks that they are here;
# without them the other tests do not run and count as failed.
set(QTRELL_REALBIN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/realbin)
set(QTRELL_REALBIN_WINE /usr/lib/i386-linux-gnu/wine/i386-windows)
set(QTRELL_REALBIN_PE
  ${QTRELL_REALBIN_WINE}/comcat.dll
  ${QTRELL_REALBIN_WINE}/httpapi.dll
  ${QTRELL_REALBIN_WINE}/dxva2.dll)
set(QTRELL_REALBIN_ELF32 /usr/lib/i386-linux-gnu/ld-linux.so.2)
set(QTRELL_REALBIN_ELF64 /usr/bin/ls)
set(QTRELL_REALBIN_FILES ${QTRELL_REALBIN_PE} ${QTRELL_REALBIN_ELF32} ${QTRELL_REALBIN_ELF64})
list(JOIN QTRELL_REALBIN_PE "," QTRELL_REALBIN_PE_LIST)
# mingw-w64 builds one of the programs below; without it that one is left out.
set(QTRELL_REALBIN_MINGW_TOOL)
if(QTRELL_WITH_MINGW)
  set(QTRELL_REALBIN_MINGW_TOOL --tool i686-w64-mingw32-gcc=g++-mingw-w64-i686)
endif()

add_test(NAME realbin.inputs
  COMMAND python3 ${QTRELL_REALBIN_DIR}/inputs.py
          --package libwine:i386=${QTRELL_REALBIN_PE_LIST}
          --package libc6:i386=${QTRELL_REALBIN_ELF32}
          --package coreutils=${QTRELL_REALBIN_ELF64}
          --tool objdump=binutils --tool graph-easy=libgraph-easy-perl
          ${QTRELL_REALBIN_MINGW_TOOL} --tool gcc=gcc
          ${QTRELL_REALBIN_FILES})
set_tests_properties(realbin.inputs PROPERTIES LABELS realbin FIXTURES_SETUP realbin_inputs TIMEOUT 60)

# Every function graphed (a sample of 60 in the larger files), functions,
# export and fingerprint: no crash, no sanitizer report, the exits and outputs
# the contract gives; a sample of the graphs through Graph::Easy.
add_test(NAME realbin.sweep
  COMMAND python3 ${QTRELL_REALBIN_DIR}/sweep.py --qtrell $<TARGET_FILE:qtrell>
          --graphs 60 --graph-easy 8 --seed 1 ${QTRELL_REALBIN_FILES})

# Two small programs built here from tests/data/realbin: a 32-bit PE made
# with mingw-w64 whose symbols hold what the Wine DLLs hold too (a static
# function with an auxiliary symbol record), and a stripped 64-bit shared
# library whose cold part jumps back into its function.
set(QTRELL_REALBIN_COLD_PART ${CMAKE_CURRENT_BINARY_DIR}/realbin_cold_part.so)
set(QTRELL_REALBIN_BUILT ${QTRELL_REALBIN_COLD_PART})
add_test(NAME realbin.build_cold_part
  COMMAND gcc -O2 -fPIC -shared -s -o ${QTRELL_REALBIN_COLD_PART}
          ${CMAKE_CURRENT_SOURCE_DIR}/data/realbin/cold_part.c)
set_tests_properties(realbin.build_cold_part PROPERTIES
                     LABELS realbin FIXTURES_SETUP realbin_samples FIXTURES_REQUIRED realbin_inputs
                     TIMEOUT 120)
if(QTRELL_WITH_MINGW)
  set(QTRELL_REALBIN_STATIC_FUNCTION ${CMAKE_CURRENT_BINARY_DIR}/realbin_static_function.exe)
  list(PREPEND QTRELL_REALBIN_BUILT ${QTRELL_REALBIN_STATIC_FUNCTION})
  add_test(NAME realbin.build_static_function
    COMMAND ${QTRELL_MINGW_CC} -O1 -o ${QTRELL_REALBIN_STATIC_FUNCTION}
            ${CMAKE_CURRENT_SOURCE_DIR}/data/realbin/static_function.c)
  set_tests_properties(realbin.build_static_function PROPERTIES
                       LABELS realbin FIXTURES_SETUP realbin_samples FIXTURES_REQUIRED realbin_inputs
                       TIMEOUT 120)
endif()

# The items against objdump's reading of the same bytes (boundaries, lengths,
# bytes, mnemonics, targets, calls, padding), the functions against its reading
# of the symbol tables, and the size keywords of memory operands: three tests,
# so that a fault in one does not hide the others.
add_test(NAME realbin.items
  COMMAND python3 ${QTRELL_REALBIN_DIR}/compare_items.py --qtrell $<TARGET_FILE:qtrell>
          --ignore "size keyword" --ignore "function symbol without a function"
          --ignore "function end" --ignore "call target without a function"
          ${QTRELL_REALBIN_FILES})
add_test(NAME realbin.function_symbols
  COMMAND python3 ${QTRELL_REALBIN_DIR}/compare_items.py --qtrell $<TARGET_FILE:qtrell>
          --only "function symbol without a function" --only "function end"
          --only "call target without a function" ${QTRELL_REALBIN_FILES} ${QTRELL_REALBIN_BUILT})
set_tests_properties(realbin.function_symbols PROPERTIES LABELS realbin
                     FIXTURES_REQUIRED "realbin_inputs;realbin_samples" TIMEOUT 600)
add_test(NAME realbin.size_keywords
  COMMAND python3 ${QTRELL_REALBIN_DIR}/compare_items.py --qtrell $<TARGET_FILE:qtrell>
          --only "size keyword" ${QTRELL_REALBIN_FILES})

# The functions of the ELF files against their call frame tables as readelf
# reads them: the entries start functions and no function takes in another's
# start.
add_test(NAME realbin.frame_functions
  COMMAND python3 ${QTRELL_REALBIN_DIR}/frame_functions.py --qtrell $<TARGET_FILE:qtrell>
          ${QTRELL_REALBIN_ELF32} ${QTRELL_REALBIN_ELF64} ${QTRELL_REALBIN_COLD_PART})
set_tests_properties(realbin.frame_functions PROPERTIES LABELS realbin
                     FIXTURES_REQUIRED "realbin_inputs;realbin_samples" TIMEOUT 600)

# The graph and fingerprints of the binary, of its export, and of the model on
# that export, byte for byte. It checks what qtrell computes, not how it
# holds memory, and its hundred loads of database files cost 117 CPU
# seconds under the sanitizers against 13 optimised: the asan preset runs it
# on the package's optimised qtrell, which scripts/test.sh builds first. The
# sanitizers still read database files through model.cross_check,
# viewer.read_written and the fuzzers, and real binaries through the others.
set(QTRELL_ROUNDTRIP_PROGRAM "" CACHE FILEPATH
    "The qtrell that realbin.roundtrip runs (empty: the one this build makes)")
set(roundtrip_qtrell $<TARGET_FILE:qtrell>)
if(QTRELL_ROUNDTRIP_PROGRAM)
  set(roundtrip_qtrell ${QTRELL_ROUNDTRIP_PROGRAM})
endif()
add_test(NAME realbin.roundtrip
  COMMAND python3 ${QTRELL_REALBIN_DIR}/roundtrip.py --qtrell ${roundtrip_qtrell}
          --functions 25 --seed 1 --keep ${CMAKE_CURRENT_BINARY_DIR}/realbin_roundtrip
          ${QTRELL_REALBIN_FILES})

# Calls and jumps to the PLT's stubs and through the GOT's import slots by
# the import's name, against binutils' reading of the ELF files.
add_test(NAME realbin.plt_calls
  COMMAND python3 ${QTRELL_REALBIN_DIR}/plt_calls.py --qtrell $<TARGET_FILE:qtrell>
          ${QTRELL_REALBIN_ELF32} ${QTRELL_REALBIN_ELF64})

# Constants of position-independent code stay numbers unless a relocation
# says otherwise; text digests are the same at any --base.
add_test(NAME realbin.addresses
  COMMAND python3 ${QTRELL_REALBIN_DIR}/addresses.py --qtrell $<TARGET_FILE:qtrell>
          ${QTRELL_REALBIN_FILES} ${QTRELL_REALBIN_BUILT})
set_tests_properties(realbin.addresses PROPERTIES LABELS realbin
                     FIXTURES_REQUIRED "realbin_inputs;realbin_samples" TIMEOUT 600)

# Truncated and corrupted copies of a Wine DLL, in what the loader tests'
# damaged copies of small files (tests/loader/damaged_copies_test.cpp) do
# not have: an export directory, and a COFF symbol table with its strings.
add_test(NAME realbin.malformed
  COMMAND python3 ${QTRELL_REALBIN_DIR}/malformed.py --qtrell $<TARGET_FILE:qtrell>
          --flips 12 --fields 12 --seed 1 --keep ${CMAKE_CURRENT_BINARY_DIR}/realbin_malformed
          --only export --only COFF --only symbol --only "string table size"
          ${QTRELL_REALBIN_WINE}/comcat.dll)

set_tests_properties(realbin.sweep realbin.items realbin.size_keywords realbin.roundtrip
                     realbin.malformed realbin.plt_calls
  PROPERTIES LABELS realbin FIXTURES_REQUIRED realbin_inputs TIMEOUT 600)
