/* Built as a shared library with gcc -O2 and stripped (-s), only the exports'
   sized dynamic symbols remain.  The unlikely path of sum_checked, which calls
   a cold function, goes to a part of its own (sum_checked.cold) that gcc lays
   out after halve and that jumps back into the middle of sum_checked.  halve,
   placed before it on purpose, is found as the target of halve_twice's call
   and swept up to the next known start, over that cold part.  The jump back is
   no function start: sum_checked keeps the size its symbol gives. */
extern void log_negative(int value) __attribute__((cold));

static __attribute__((noinline, section(".text.unlikely"))) int halve(int n) { return n / 2 + 1; }

int sum_checked(int *p, int n) {
  int t = 0;
  for (int i = 0; i < n; ++i) {
    if (__builtin_expect(p[i] < 0, 0)) {
      log_negative(p[i]);
      t ^= p[i];
    }
    t += p[i];
  }
  return t;
}

int halve_twice(int n) { return halve(halve(n)); }
