// Text in and out of C streams, for tests that hand the library a stream.
#pragma once

#include "page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Returns a temporary stream that holds text, positioned at its start.
inline std::FILE *stream_with(const std::string &text) {
  std::FILE *stream = std::tmpfile();
  if (stream == nullptr) {
    std::perror("tmpfile");
    std::abort();
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::rewind(stream);
  return stream;
}

// Returns what is left to read of stream.
inline std::string rest_of(std::FILE *stream) {
  std::string text;
  for (int c; (c = std::getc(stream)) != EOF;)
    text += static_cast<char>(c);
  return text;
}

// Returns all that stream holds.
inline std::string contents_of(std::FILE *stream) {
  std::fflush(stream);
  std::rewind(stream);
  return rest_of(stream);
}

// Returns the page that the writer makes of source under typed_name, its colours drawn from
// rand() as they come; fails the test if a stream fails.
inline std::string page_of(const std::string &source, const std::string &typed_name) {
  std::FILE *in = stream_with(source);
  std::FILE *out = std::tmpfile();
  write_page(in, out, typed_name);
  EXPECT_FALSE(std::ferror(in) || std::ferror(out));
  std::string page = contents_of(out);
  std::fclose(in);
  std::fclose(out);
  return page;
}
