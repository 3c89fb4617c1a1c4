#include "colour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(ColourDigits, GeneratorValueGivesDigitOfWrappedProduct) {
  struct Row {
    int value;
    char digit;
  };
  const std::vector<Row> rows = {
      {0, '0'},          {1, '9'},  {2, '2'},
      {7, 'f'},          {16, '0'}, {123456789, 'd'}, // wraps to a positive product
      {2147483647, '7'},                              // wraps to a positive product
      {2021, '3'}, // wraps to a negative product: 'd' from its lowest bits
      {2022, 'a'}, // wraps to a negative product: '6' from its lowest bits
      {4040, '8'}, // negative product whose lowest bits are 8: the same either way
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(colour_digit(row.value), row.digit);
  }
}

TEST(ColourDigits, HexGivesLowercaseDigit) {
  const std::string digits = "0123456789abcdef";
  for (int value = 0; value < 16; ++value) {
    SCOPED_TRACE(value);
    EXPECT_EQ(hex(value), digits[value]);
  }
}

TEST(ColourDigits, HexOutOfRangeWritesErrorLineAndGivesF) {
  struct Row {
    int value;
    std::string line;
  };
  const std::vector<Row> rows = {
      {16, "Error 16 is too large to be hexidecmial digit\n"},
      {-1, "Error -1 is too large to be hexidecmial digit\n"},
      {17, "Error 17 is too large to be hexidecmial digit\n"},
      {2147483647, "Error 2147483647 is too large to be hexidecmial digit\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.value);
    testing::internal::CaptureStdout();
    char digit = hex(row.value);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), row.line);
    EXPECT_EQ(digit, 'f');
  }
}

TEST(ColourDigits, RandhexUsesOneGeneratorValuePerDigit) {
  const unsigned seed = 20261212;
  std::srand(seed);
  std::vector<int> values;
  for (int i = 0; i < 12; ++i)
    values.push_back(std::rand());
  std::srand(seed);
  for (int value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(randhex(), colour_digit(value));
  }
}
