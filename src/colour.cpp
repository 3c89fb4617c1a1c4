#include "colour.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr std::uint32_t colour_multiplier = 1063001;
constexpr int digit_base = 16;
} // namespace

char hex(int value) {
  if (value >= 0 && value < digit_base)
    return "0123456789abcdef"[value];
  std::printf("Error %d is too large to be hexidecmial digit\n", value);
  std::fflush(stdout);
  return 'f';
}

char colour_digit(int r) {
  // The product wraps as a signed 32-bit integer; unsigned arithmetic gives the same
  // bits without undefined behaviour, and the sign is then read back from them.
  std::uint32_t bits = static_cast<std::uint32_t>(r) * colour_multiplier;
  std::int32_t product =
      bits <= INT32_MAX ? static_cast<std::int32_t>(bits) : -static_cast<std::int32_t>(~bits) - 1;
  int remainder = product % digit_base;
  return hex(remainder < 0 ? -remainder : remainder);
}

char randhex() {
  return colour_digit(std::rand());
}
