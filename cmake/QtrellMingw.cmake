# The mingw-w64 cross compiler builds the sample PE, which the Windows
# module's tests and a part of the native tests read. A native build may go
# without it: QTRELL_WITH_MINGW is on when the compiler is found, and then
# the compiler and its binutils must be there.
find_program(QTRELL_MINGW_CC i686-w64-mingw32-gcc)
if(QTRELL_MINGW_CC)
  set(QTRELL_MINGW_DEFAULT ON)
else()
  set(QTRELL_MINGW_DEFAULT OFF)
endif()
option(QTRELL_WITH_MINGW "Build the sample PE with mingw-w64 and run the tests that need it"
       ${QTRELL_MINGW_DEFAULT})
if(QTRELL_WITH_MINGW AND NOT QTRELL_MINGW_CC)
  qtrell_missing("the mingw-w64 C compiler i686-w64-mingw32-gcc (for the sample PE; -DQTRELL_WITH_MINGW=OFF builds without it)"
                 gcc-mingw-w64-i686)
endif()
if(NOT QTRELL_WITH_MINGW)
  message(NOTICE "qtrell: building without mingw-w64 (QTRELL_WITH_MINGW=OFF): no sample PE, "
                 "so the windows tests, serve.serve_command, serve.browser and "
                 "realbin.build_static_function are left out and the unit tests that read the PE skip")
endif()
