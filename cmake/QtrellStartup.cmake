# How the command-line programs are linked so that a run starts quickly:
# the C++ runtime linked in spares the dynamic loading of libstdc++; the
# sections nothing refers to are left out (most of LLVM's static archives,
# whose functions have sections of their own), which leaves a third of the
# program to map and relocate; relative relocations are packed where the
# linker can, so the loader reads a few KB of them instead of half a MB.
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" QTRELL_LINKER_PACKS_RELOCATIONS)

function(qtrell_quick_start target)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
                      -Wl,-O1 -Wl,--as-needed -Wl,--gc-sections)
  if(QTRELL_LINKER_PACKS_RELOCATIONS)
    target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()
