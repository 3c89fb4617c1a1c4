// Text in and out of C streams, for tests that hand the library a stream.
#pragma once

#include <cstdio>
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
