// The kernel's older calls that the file layer asks where a sandbox refuses the newer ones: they
// must read the same status and time as the C library's calls. Systems of 64-bit time have none.
#include "files_platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

TEST(OlderCalls, StatusIsTheCLibrarysStatus) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  platform::file_status older{};
  if (!platform::older_status(fileno(file), older)) {
    std::fclose(file);
    GTEST_SKIP() << "this system has no older fstat64 call";
  }
  struct stat st;
  ASSERT_EQ(fstat(fileno(file), &st), 0);
  EXPECT_EQ(older.device, static_cast<unsigned long long>(st.st_dev));
  EXPECT_EQ(older.number, static_cast<unsigned long long>(st.st_ino));
  EXPECT_EQ(older.mode, static_cast<unsigned>(st.st_mode));
  std::fclose(file);
}

TEST(OlderCalls, ClockIsTheCLibrarysClock) {
  const std::time_t before = std::time(nullptr);
  long long older = 0;
  if (!platform::older_clock(older))
    GTEST_SKIP() << "this system has no older 32-bit clock call";
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(older, static_cast<long long>(before));
  EXPECT_LE(older, static_cast<long long>(after));
}
