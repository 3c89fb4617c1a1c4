#include <vector>

// Sums the even values, stopping at the first negative one.
int sum_even(const std::vector<int> &values) {
  int sum = 0;
  for (int v : values) {
    if (v < 0) {
      break;
    }
    if (v % 2 == 0) {
      sum += v;
    }
  }
  return sum;
}
