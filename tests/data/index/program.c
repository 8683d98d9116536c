/* A program linked with the index tests' static library and stripped:
   its functions from the library take their names from an index of it. */
#include <stdio.h>

int plain_sum(const int* values, int count);
int count_above(const int* values, int count, int limit);

int main(int argc, char** argv) {
  (void)argv;
  int values[] = {argc, 2 * argc, -5 * argc, 40};
  printf("%d %d\n", plain_sum(values, 4), count_above(values, 4, 3));
  return 0;
}
