/* The source of imports32.exe and imports64.exe: PE files without a symbol
   table whose calls go through imports by name, by ordinal and delay-loaded.
   helper.def and later.def describe the two DLLs they import from.
     llvm-dlltool -m i386 -d helper.def -l helper32.lib
     llvm-dlltool -m i386 -d later.def -l later32.lib
     clang --target=i686-pc-windows-msvc -O1 -c imports.c -o imports32.obj
     lld-link /nologo /machine:x86 /entry:start /subsystem:console /nodefaultlib
              /out:imports32.exe imports32.obj helper32.lib later32.lib /delayload:later.dll
   and the same with -m i386:x86-64, --target=x86_64-pc-windows-msvc and
   /machine:x64 /base:0x10000000 for imports64.exe. */
__declspec(dllimport) int open_thing(int);
__declspec(dllimport) int close_thing(int);
__declspec(dllimport) int by_number(int);
__declspec(dllimport) int later_call(int);

int start(void) { return close_thing(by_number(open_thing(1))) + later_call(2); }

/* Stands in for the loader's delay-load helper, which the linker wants
   defined: the files are read, never run. */
void* __stdcall __delayLoadHelper2(const void* descriptor, void** slot) {
  (void)descriptor;
  return *slot;
}
