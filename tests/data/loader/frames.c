/* The source of frames32.exe and frames64.exe: PE images whose call frame
   tables (frames32.exe's .eh_frame, frames64.exe's exception table) give every
   function, one of them reached by nothing, one that may be hot-patched
   (frames32.exe's entry leaves out its first five bytes), and whose checked_twice
   has a cold part of its own (checked_twice.cold, reached by a conditional
   jump in the middle of checked_twice's frame).
     i686-w64-mingw32-gcc -O2 -nostdlib -e _start -o frames32.exe frames.c
     x86_64-w64-mingw32-gcc -O2 -nostdlib -e start -o frames64.exe frames.c */
__attribute__((noinline, noreturn, cold)) void give_up(int code) {
  for (volatile int spin = code;;) spin += 1;
}

__attribute__((noinline)) int checked_twice(int x) {
  if (__builtin_expect(x < 0, 0)) give_up(x);
  return x * 2;
}

__attribute__((noinline)) int sum_checked(const int* values, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += checked_twice(values[i]);
  return sum;
}

/* Nothing calls it: only its frame table entry tells where it starts. */
__attribute__((noinline)) int never_called(int x) { return x * x + 1; }

__attribute__((noinline, ms_hook_prologue)) int patchable(int x) { return x + 3; }

int start(void) {
  static const int values[] = {1, 2, 3};
  return patchable(sum_checked(values, 3));
}
