# What `cmake --install` puts where, as a Debian tool lays itself out, and
# the Debian package CPack makes of it (`cpack -G DEB` in the build).
install(TARGETS qtrell qtrell-draw qtrell-serve RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(QTRELL_MAN_PAGE)
  install(FILES ${QTRELL_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The README's links lead into docs/ beside it.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES examples/sample.c examples/sample.json ${QTRELL_SAMPLE_ELF} ${QTRELL_SAMPLE_PE}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The plug-in module comes from the windows preset's build, which a native
# build cannot make: installed when it is there, and said when it is not.
set(QTRELL_WINDOWS_MODULE ${PROJECT_SOURCE_DIR}/build/windows/bin/qtrell.plw CACHE FILEPATH
    "The plug-in module that cmake --install copies (built by the windows preset)")
if(QTRELL_WITH_MINGW)
  install(CODE "
    if(EXISTS \"${QTRELL_WINDOWS_MODULE}\")
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/qtrell\"
           TYPE FILE FILES \"${QTRELL_WINDOWS_MODULE}\")
    else()
      message(WARNING \"qtrell: no plug-in module at ${QTRELL_WINDOWS_MODULE}: \"
                      \"cmake --preset windows && cmake --build --preset windows builds it\")
    endif()")
endif()

set(CPACK_PACKAGE_NAME qtrell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control-flow graphs of x86 functions as GDL files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "qtrell draws the control-flow graph of one x86 function of an ELF or PE binary as a GDL file "
       "and as a picture, fingerprints and lists functions, matches the functions of two builds, "
       "and serves a graph browser. It ships the 32-bit Windows plug-in module qtrell.plw too.")
set(CPACK_PACKAGE_CONTACT "qtrell developers <qtrell@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The paths built into the programs are the installed ones.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The shared libraries' packages, as dpkg-shlibdeps finds them, and the
# font the pictures are drawn in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
set(CPACK_GENERATOR DEB)
include(CPack)
