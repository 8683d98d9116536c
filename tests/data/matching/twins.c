/* Functions whose code is the same, as stubs, wrappers and copies of one
   helper are in real programs: no fingerprint tells them apart, so only
   their places, calls and order can pair them between two builds. */
#include <stdio.h>

int scale_red(int x) { return x * 3 + 1; }
int scale_green(int x) { return x * 3 + 1; }
int scale_blue(int x) { return x * 3 + 1; }

static int pick(int x) { return x > 10 ? scale_red(x) : scale_green(x); }

int clamp_low(int x) { return x < 0 ? 0 : x; }
int clamp_high(int x) { return x < 0 ? 0 : x; }

int main(int argc, char** argv) {
  (void)argv;
  int total = pick(argc) + scale_blue(argc) + clamp_low(argc) + clamp_high(-argc);
  printf("%d\n", total);
  return 0;
}
