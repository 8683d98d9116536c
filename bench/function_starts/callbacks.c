/* Functions reached the ways a stripped binary hides: only through data
   pointers (a table of operations, a sort callback, a constructor), only by
   a tail jump, and not at all (static code nothing calls). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct operations {
  const char *name;
  long (*apply)(long, long);
  void (*report)(const char *, long);
};

static long add(long a, long b) { return a + b; }
static long subtract(long a, long b) { return a - b; }
static long multiply(long a, long b) { return a * b; }
static long divide(long a, long b) { return b == 0 ? 0 : a / b; }

static void report_plain(const char *name, long value) { printf("%s %ld\n", name, value); }
static void report_hex(const char *name, long value) { printf("%s %#lx\n", name, (unsigned long)value); }

static const struct operations table[] = {
    {"add", add, report_plain},
    {"subtract", subtract, report_hex},
    {"multiply", multiply, report_plain},
    {"divide", divide, report_hex},
};

static int by_name(const void *a, const void *b) {
  return strcmp(((const struct operations *)a)->name, ((const struct operations *)b)->name);
}

static int by_name_reversed(const void *a, const void *b) { return -by_name(a, b); }

/* Never called: what a library leaves in a program. */
static __attribute__((used, noinline)) long unused_checksum(const char *text) {
  long sum = 0;
  while (*text) sum = sum * 31 + *text++;
  return sum;
}

static __attribute__((noinline)) long finish(long value, int verbose) {
  if (verbose) fprintf(stderr, "finish %ld\n", value);
  return value ^ 0x5a5a;
}

/* Both end in a jump to finish at -O2: a tail shared by two functions. */
__attribute__((noinline)) long first_way(long value, int verbose) { return finish(value * 3, verbose); }
__attribute__((noinline)) long second_way(long value, int verbose) { return finish(value + 7, verbose); }

static int counter;
static __attribute__((constructor)) void start_counting(void) { counter = 1; }
static __attribute__((destructor)) void stop_counting(void) {
  if (counter > 100) fputs("counted\n", stderr);
}

int main(int argc, char **argv) {
  struct operations sorted[4];
  memcpy(sorted, table, sizeof table);
  qsort(sorted, 4, sizeof sorted[0], argc > 2 ? by_name_reversed : by_name);
  long value = argc;
  for (int i = 0; i < 4; ++i) {
    value = sorted[i].apply(value, 3);
    sorted[i].report(sorted[i].name, value);
    ++counter;
  }
  value = argc > 1 ? first_way(value, argv[1][0] == 'v') : second_way(value, 0);
  return (int)(value & 1);
}
