/* The bundled sample program with two functions edited (sum_to adds
   squares, main also counts vowels) and one added (count_vowels): the
   matching tests diff the two builds. */
#include <stdio.h>
#include <string.h>

/* Small functions with differing control flow (counted loops, an if chain, a switch, a string
   scan) that main calls and prints from. The length of the first argument, or 4 without one, picks
   the paths taken. */
int sum_to(int n) {
  int total = 0;
  for (int i = 1; i <= n; ++i) {
    total += i * i;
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
    /* main passes n % 7 with n never negative, so its calls stay within 0 to 6 and do not get
       here. */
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

/* Counts lower-case vowels only; text must not be null. */
int count_vowels(const char* text) {
  int count = 0;
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case 'a':
      case 'e':
      case 'i':
      case 'o':
      case 'u':
        ++count;
        break;
      default:
        break;
    }
  }
  return count;
}

int main(int argc, char** argv) {
  /* Without an argument n is 4: sum_to gives 1 + 4 + 9 + 16 = 30, classify(-1) "negative" and
     weekday_hours(4) 8. */
  int n = argc > 1 ? (int)strlen(argv[1]) : 4;
  printf("Hello\n");
  printf("sum %d, %s\n", sum_to(n), classify(n - 5));
  printf("hours %d, found %d\n", weekday_hours(n % 7), find_char(argv[0], '/'));
  printf("vowels %d\n", count_vowels(argv[0]));
  return 0;
}
