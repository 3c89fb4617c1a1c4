// libFuzzer target for the page writer. Each input is a typed name (its length in the first
// byte, up to 29) and the source after it; the page is read back against the page format:
// exact header and footer, a body that gives back the source once its markup is taken out and
// its escapes undone, one table per brace, and flushes exactly at the page's flushed line ends.
#include "../tests/page_format.h"
#include "console.h"
#include "page.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
constexpr std::size_t colour_digits = 6;
// Larger than the page of any input up to libFuzzer's -max_len 4096: at most 90 bytes a byte.
constexpr std::size_t page_buffer_size = 1 << 20;

// Keeps everything written to the page and how much had been written at each flush.
struct recording {
  std::string text;
  std::vector<std::size_t> flushes;
};

// Opens a page stream onto rec with a buffer larger than any fuzzed page, so that the stream
// writes only when flushed or closed.
std::FILE *open_recording(recording &rec) {
  cookie_io_functions_t io{};
  io.write = [](void *cookie, const char *data, std::size_t size) -> ssize_t {
    auto &rec = *static_cast<recording *>(cookie);
    rec.text.append(data, size);
    rec.flushes.push_back(rec.text.size());
    return static_cast<ssize_t>(size);
  };
  std::FILE *out = fopencookie(&rec, "w", io);
  if (out != nullptr)
    setvbuf(out, nullptr, _IOFBF, page_buffer_size);
  return out;
}

// Stops the fuzzer with the broken rule as its finding.
void require(bool holds, const char *rule) {
  if (!holds) {
    std::fprintf(stderr, "page format broken: %s\n", rule);
    std::abort();
  }
}

std::string escaped(const std::string &text) {
  std::string out;
  for (char c : text)
    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return out;
}

bool is_colour_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Reads the page from a position on, recording where it should have been flushed.
struct reader {
  const std::string &page;
  std::size_t at = 0;
  std::vector<std::size_t> expected_flushes;

  // Takes text if the page goes on with it.
  bool take(const std::string &text) {
    if (page.compare(at, text.size(), text) != 0)
      return false;
    at += text.size();
    return true;
  }
  // Takes text that ends in a flushed line end.
  bool take_flushed(const std::string &text) {
    if (!take(text))
      return false;
    expected_flushes.push_back(at);
    return true;
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::size_t name_size = std::min<std::size_t>(data[0] % (max_typed_name + 1), size - 1);
  const std::string name(reinterpret_cast<const char *>(data) + 1, name_size);
  const std::string source(reinterpret_cast<const char *>(data) + 1 + name_size,
                           size - 1 - name_size);

  // fmemopen refuses an empty buffer.
  std::FILE *in = source.empty() ? std::fopen("/dev/null", "r")
                                 : fmemopen(const_cast<char *>(source.data()), source.size(), "r");
  recording page_buf;
  std::FILE *out = open_recording(page_buf);
  require(in != nullptr && out != nullptr, "the streams could not be opened");
  write_page(in, out, name);
  require(!std::ferror(out), "a write to a working page failed");
  require(std::feof(in) && !std::ferror(in), "the source was not read to its end");
  std::fclose(in);
  // Closing writes the last text, after the flushes the writer made.
  const std::vector<std::size_t> flushes = page_buf.flushes;
  require(std::fclose(out) == 0, "the page could not be closed");

  reader page{page_buf.text, 0, {}};
  require(page.take(PAGE_HEAD) && page.take_flushed(PAGE_TITLE + escaped(name) + PAGE_TITLE_END) &&
              page.take_flushed(PAGE_BODY_START),
          "header");

  std::string body_source;
  std::size_t tables_opened = 0, tables_closed = 0;
  bool table_due = false; // a { has been read back and its table must come next
  while (!page.take_flushed(PAGE_RULE)) {
    require(page.at < page.page.size(), "the page ends before its footer");
    const bool table = page.take(PAGE_TABLE_START);
    require(table == table_due, table ? "a table not just after a {" : "a { without its table");
    table_due = false;
    if (table) {
      for (std::size_t i = 0; i < colour_digits; ++i, ++page.at)
        require(page.at < page.page.size() && is_colour_digit(page.page[page.at]),
                "a colour that is not six lowercase hex digits");
      require(page.take_flushed(PAGE_TABLE_REST), "table opening");
      ++tables_opened;
    } else if (page.take_flushed(PAGE_FONT_END)) {
      require(page.take_flushed(PAGE_TABLE_END) && page.take("}"), "table closing");
      body_source += '}';
      ++tables_closed;
    } else if (page.take_flushed(PAGE_LINE_END)) {
      body_source += '\n';
    } else if (page.take("&amp;")) {
      body_source += '&';
    } else if (page.take("&lt;")) {
      body_source += '<';
    } else if (page.take("&gt;")) {
      body_source += '>';
    } else {
      char c = page.page[page.at++];
      require(c != '<' && c != '>' && c != '&' && c != '\n' && c != '}',
              "a markup character or line end outside the page's markup");
      table_due = c == '{';
      body_source += c;
    }
  }
  require(!table_due, "a { without its table");
  require(body_source == source, "the body does not give back the source");

  std::size_t opens = 0, closes = 0;
  for (char c : source) {
    opens += c == '{';
    closes += c == '}';
  }
  require(tables_opened == opens && tables_closed == closes, "tables per brace");

  require(page.take_flushed(PAGE_SIGNATURE + escaped(name) + PAGE_MAKER) &&
              page.take_flushed(PAGE_LINK) && page.take_flushed(PAGE_BODY_END) &&
              page.take(PAGE_END) && page.at == page.page.size(),
          "footer");
  require(flushes == page.expected_flushes, "flushes other than at the page's flushed line ends");
  return 0;
}
