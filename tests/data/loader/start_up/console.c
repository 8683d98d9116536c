/* A console program: the start-up calls main. */
#include <stdio.h>

int main(int argc, char **argv) {
  printf("%s: %d\n", argv[0], argc);
  return argc > 2;
}
