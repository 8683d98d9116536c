/* A small program whose functions show the shapes a control-flow graph
   draws: a loop, an if/else chain, a switch and an early return. */
#include <stdio.h>
#include <string.h>

int sum_to(int n) {
  int total = 0;
  for (int i = 1; i <= n; ++i) {
    total += i;
  }
  return total;
}

const char* classify(int value) {
  if (value < 0) {
    return "negative";
  } else if (value == 0) {
    return "zero";
  } else if (value < 10) {
    return "small";
  } else {
    return "large";
  }
}

int weekday_hours(int day) {
  switch (day) {
    case 0:
    case 6:
      return 0;
    case 1:
      return 9;
    case 2:
      return 8;
    case 3:
      return 7;
    case 4:
      return 8;
    case 5:
      return 5;
    default:
      return -1;
  }
}

int find_char(const char* text, char wanted) {
  if (text == NULL) {
    return -1;
  }
  size_t length = strlen(text);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == wanted) {
      return (int)i;
    }
  }
  return -1;
}

int main(int argc, char** argv) {
  int n = argc > 1 ? (int)strlen(argv[1]) : 4;
  printf("Hello\n");
  printf("sum %d, %s\n", sum_to(n), classify(n - 5));
  printf("hours %d, found %d\n", weekday_hours(n % 7), find_char(argv[0], '/'));
  return 0;
}
