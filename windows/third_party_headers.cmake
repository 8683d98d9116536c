# nlohmann-json and CLI11 are header-only and independent of the target, so
# the cross build uses the build machine's copies. Only their own folders are
# linked into the build tree: adding /usr/include itself would mix the build
# machine's C library headers into the Windows build.

set(QTRELL_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${QTRELL_THIRD_PARTY_INCLUDE})

function(qtrell_link_header_folder folder probe package)
  find_path(found_${folder} ${probe} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT found_${folder})
    message(FATAL_ERROR
      "qtrell: ${probe} not found. Install it with: apt-get install ${package}\n"
      "(or run scripts/setup.sh, which installs everything qtrell needs)")
  endif()
  file(CREATE_LINK ${found_${folder}}/${folder} ${QTRELL_THIRD_PARTY_INCLUDE}/${folder} SYMBOLIC)
endfunction()

qtrell_link_header_folder(nlohmann nlohmann/json.hpp nlohmann-json3-dev)
qtrell_link_header_folder(CLI CLI/CLI.hpp libcli11-dev)
