/* The write floor: the page for one source with nothing but read(2) and write(2), one write
   at each place the page format flushes and whenever the buffer fills, so that it makes the
   same write(2) calls as the tool's page stream. Each run of bytes that the page copies as
   they are goes into the buffer with one memcpy.
   Usage: floor TYPED_NAME PAGE. Exits 1 on any failed read or write. */
#include "../tests/page_format.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The page buffer, of the size that glibc gives the tool's page stream (see page_buffer_size). */
static char out[BUFSIZ];
static size_t size, used;
static int page;

/* The source is read in blocks this large; one byte more holds the sentinel. */
enum { read_size = 1 << 16 };

/* glibc sizes a stream's buffer by its file's st_blksize when that lies between 1 and
   BUFSIZ - 1, and makes it BUFSIZ otherwise, also when fstat fails. Seen on glibc 2.36: the
   tool writes 4096 bytes at a time to an ext4 page (st_blksize 4096), 1024 when fstat is made
   to report 1024, and 8192 when it is made to report 0 or 65536 or to fail. */
static size_t page_buffer_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ)
    return (size_t)st.st_blksize;
  return BUFSIZ;
}

static void drain(void) {
  if (used && write(page, out, used) != (ssize_t)used)
    exit(1);
  used = 0;
}

/* Writing the buffer as soon as it is full makes the same writes as glibc's writing it at the
   next byte or flush: a full buffer is one write either way. */
static __attribute__((noinline)) void put_filling(const char *s, size_t n) {
  for (;;) {
    size_t room = size - used, k = n < room ? n : room;
    memcpy(out + used, s, k);
    used += k, s += k, n -= k;
    if (used == size)
      drain();
    if (!n)
      return;
  }
}

static inline void put(const char *s, size_t n) {
  if (n < size - used) {
    memcpy(out + used, s, n);
    used += n;
  } else
    put_filling(s, n);
}

#define PUT(literal) put(literal, sizeof literal - 1)

/* What the page makes of each byte: plain bytes are copied; the others are below. */
enum { plain, amp, lt, gt, line_end, block_open, block_close };
static const unsigned char kind[256] = {['&'] = amp,       ['<'] = lt,         ['>'] = gt,
                                        ['\n'] = line_end, ['{'] = block_open, ['}'] = block_close};

/* Returns the first byte from p on that is not plain, four bytes a step; the scan checks no
   bound, so a byte that is not plain must follow the text. */
static inline const char *skip_plain(const char *p) {
  for (;; p += 4) {
    if (kind[(unsigned char)p[0]] != plain)
      return p;
    if (kind[(unsigned char)p[1]] != plain)
      return p + 1;
    if (kind[(unsigned char)p[2]] != plain)
      return p + 2;
    if (kind[(unsigned char)p[3]] != plain)
      return p + 3;
  }
}

static void put_escaped(const char *s) {
  for (; *s; s++)
    switch (kind[(unsigned char)*s]) {
    case amp:
      PUT("&amp;");
      break;
    case lt:
      PUT("&lt;");
      break;
    case gt:
      PUT("&gt;");
      break;
    default:
      put(s, 1);
    }
}

static void put_block_open(void) {
  /* As cheap a draw as the tool's, one rand() a digit; the page comparison masks the colours. */
  char colour[6];
  for (int d = 0; d < 6; d++)
    colour[d] = "0123456789abcdef"[(unsigned)rand() * 1063001u % 16];
  PUT("{" PAGE_TABLE_START);
  put(colour, 6);
  PUT(PAGE_TABLE_REST), drain();
}

int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  int source = open(argv[1], O_RDONLY);
  page = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0664);
  if (source < 0 || page < 0)
    return 1;
  size = page_buffer_size(page);
  srand((unsigned)time(NULL));

  PUT(PAGE_HEAD PAGE_TITLE);
  put_escaped(argv[1]);
  PUT(PAGE_TITLE_END), drain();
  PUT(PAGE_BODY_START), drain();

  static char in[read_size + 1];
  ssize_t got;
  while ((got = read(source, in, read_size)) > 0) {
    const char *p = in, *end = in + got;
    /* A '{' after the block stops the scan for plain bytes there, so that it checks no bound. */
    in[got] = '{';
    for (;;) {
      const char *run = p;
      p = skip_plain(p);
      if (p != run)
        put(run, (size_t)(p - run));
      if (p == end)
        break;
      switch (kind[(unsigned char)*p++]) {
      case amp:
        PUT("&amp;");
        break;
      case lt:
        PUT("&lt;");
        break;
      case gt:
        PUT("&gt;");
        break;
      case line_end:
        PUT(PAGE_LINE_END), drain();
        break;
      case block_open:
        put_block_open();
        break;
      case block_close:
        PUT(PAGE_FONT_END), drain();
        PUT(PAGE_TABLE_END), drain();
        PUT("}");
        break;
      }
    }
  }
  if (got < 0)
    return 1;

  PUT(PAGE_RULE), drain();
  PUT(PAGE_SIGNATURE);
  put_escaped(argv[1]);
  PUT(PAGE_MAKER), drain();
  PUT(PAGE_LINK), drain();
  PUT(PAGE_BODY_END), drain();
  PUT(PAGE_END), drain();
  return close(page) != 0;
}
