// The tables' colour digits, for tests that compare pages whose colours are drawn at random.
#pragma once

#include "page_format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

inline const std::string colour_marker = PAGE_TABLE_START;
constexpr std::size_t colour_digits = 6;
inline const std::string colour_mask(colour_digits, '#');

// Returns the colour digits of every table of page, in page order.
inline std::string colours_of(const std::string &page) {
  std::string colours;
  for (auto at = page.find(colour_marker); at != std::string::npos;
       at = page.find(colour_marker, at + 1))
    colours += page.substr(at + colour_marker.size(), colour_digits);
  return colours;
}

// Returns page with each table's colour digits masked; fails the test on a digit that is not
// lowercase hexadecimal.
inline std::string mask_colours(std::string page) {
  for (auto at = page.find(colour_marker); at != std::string::npos;
       at = page.find(colour_marker, at + 1)) {
    std::string digits = page.substr(at + colour_marker.size(), colour_digits);
    EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << digits;
    page.replace(at + colour_marker.size(), colour_digits, colour_mask);
  }
  return page;
}
