// The page writer alone, in bytes of source per second: the machine's C++ standard library
// headers held in memory and read through fmemopen, the page going to a stdio stream whose
// write function keeps nothing, so no system call is timed and a slower per-byte path shows at
// once.
#include "page.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdio_ext.h>
#include <string>
#include <vector>

namespace {
// Returns the size of the buffer that the C library gives a page created in the working
// directory, asked of a real stream on an unnamed file there, or else on a temporary file.
std::size_t page_buffer_size() {
  const int fd = open(".", O_TMPFILE | O_WRONLY, 0600);
  std::FILE *probe = fd < 0 ? std::tmpfile() : fdopen(fd, "w");
  if (probe == nullptr)
    throw std::runtime_error("no file to learn the page buffer's size from");
  std::fputc('x', probe); // the buffer is made at the first write
  const std::size_t size = __fbufsize(probe);
  std::fclose(probe);
  return size;
}

// The page stream's write function: takes every byte and keeps none.
ssize_t discard(void *, const char *, size_t size) {
  return static_cast<ssize_t>(size);
}

// Returns the standard library's headers, concatenated in path order.
const std::string &headers() {
  static const std::string text = [] {
    const std::filesystem::path dir = "/usr/include/c++/" + std::to_string(_GLIBCXX_RELEASE);
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
      if (entry.is_regular_file())
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto &file : files) {
      std::ifstream in(file, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (all.empty())
      throw std::runtime_error("no headers in " + dir.string());
    return all;
  }();
  return text;
}

// The same headers with every byte that the page marks up turned into a space: only the
// per-byte path and no flush.
const std::string &headers_without_markup() {
  static const std::string text = [] {
    std::string plain = headers();
    for (char &c : plain)
      if (c == '{' || c == '}' || c == '\n' || c == '<' || c == '>' || c == '&')
        c = ' ';
    return plain;
  }();
  return text;
}

void write_source(benchmark::State &state, const std::string &source) {
  static const std::size_t buffer_size = page_buffer_size();
  std::vector<char> buffer(buffer_size);
  state.counters["page_buffer"] = static_cast<double>(buffer_size);
  for (auto _ : state) {
    // fmemopen only reads here; the cast does not lead to a write.
    std::FILE *in = fmemopen(const_cast<char *>(source.data()), source.size(), "r");
    std::FILE *out = fopencookie(nullptr, "w", {nullptr, discard, nullptr, nullptr});
    if (in == nullptr || out == nullptr ||
        setvbuf(out, buffer.data(), _IOFBF, buffer.size()) != 0) {
      state.SkipWithError("cannot open the streams");
      break;
    }
    write_page(in, out, "corpus.src");
    const bool failed = std::ferror(in) || std::ferror(out);
    const bool closed = std::fclose(out) == 0;
    std::fclose(in);
    if (failed || !closed) {
      state.SkipWithError("a stream failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void headers_page(benchmark::State &state) {
  write_source(state, headers());
}
BENCHMARK(headers_page)->Unit(benchmark::kMillisecond);

void headers_without_markup_page(benchmark::State &state) {
  write_source(state, headers_without_markup());
}
BENCHMARK(headers_without_markup_page)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
