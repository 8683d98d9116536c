/* Seeds for the binary fuzzer: small binaries holding the tables a loader
   reads. Built as a 32-bit DLL (exports by name and, through tables.def, by
   ordinal only; an import; COFF symbols) and as ELF shared libraries and an
   object (.dynsym, .symtab, .eh_frame, relocations). */
#ifdef _WIN32
__declspec(dllimport) unsigned __stdcall GetTickCount(void);
#define OUTSIDE(x) ((int)GetTickCount() - (x))
#else
extern int outside(int);
#define OUTSIDE(x) outside(x)
#endif

int twice(int x) { return x * 2; }

static int pick(int x) {
  int sum = 0;
  for (int i = 0; i < x; ++i) sum += i & 1 ? twice(i) : i;
  return sum > 3 ? sum : OUTSIDE(x);
}

int by_number(int x) {
  switch (x) {
    case 1: return 7;
    case 2: return pick(x);
    case 5: return twice(x) + 1;
    default: return -x;
  }
}

#ifdef _WIN32
int __stdcall entry(void* module, unsigned reason, void* reserved) {
  (void)module;
  (void)reserved;
  return by_number((int)reason);
}
#endif
