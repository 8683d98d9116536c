/* A small library, built into a static archive of two members for the
   index tests: wrappers that tail-call the functions beside them, as
   libraries' compatibility entry points do. */
int scale_sum(const int* values, int count, int factor) {
  int sum = 0;
  for (int i = 0; i < count; ++i) sum += values[i] * factor;
  return sum > 1000 ? 1000 : sum;
}

int plain_sum(const int* values, int count) { return scale_sum(values, count, 1); }

int count_above(const int* values, int count, int limit) {
  int above = 0;
  for (int i = 0; i < count; ++i) {
    if (values[i] > limit) ++above;
    else if (values[i] < -limit) --above;
  }
  return above;
}
