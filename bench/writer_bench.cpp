// The page writer alone, in bytes of source per second: the machine's C++ standard library
// headers held in memory, the page going to a stream buffer that keeps nothing, so no system
// call is timed and a slower per-byte path shows at once.
#include "page.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace {
constexpr std::size_t page_buffer_size = 8192;

// Reads from a string in place, as the page's source file would be read from its buffer.
class memory_buf : public std::streambuf {
public:
  explicit memory_buf(const std::string &text) {
    char *begin = const_cast<char *>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

// Drops what is written, through a buffer the size of the page file's, so that the writer
// takes the same path as to a real page.
class discard_buf : public std::streambuf {
public:
  discard_buf() {
    setp(buffer_, buffer_ + sizeof buffer_);
  }

protected:
  int_type overflow(int_type c) override {
    setp(buffer_, buffer_ + sizeof buffer_);
    return traits_type::eq_int_type(c, traits_type::eof()) ? traits_type::not_eof(c) : sputc(c);
  }
  int sync() override {
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

private:
  char buffer_[page_buffer_size];
};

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
  for (auto _ : state) {
    memory_buf in_buf(source);
    discard_buf out_buf;
    std::istream in(&in_buf);
    std::ostream out(&out_buf);
    write_page(in, out, "corpus.src");
    if (!out)
      state.SkipWithError("the page stream failed");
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
