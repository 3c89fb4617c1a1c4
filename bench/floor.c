/* The write floor: the page for one source with nothing but read(2) and write(2), one write
   at each place the page format flushes and whenever the buffer fills.
   Usage: floor TYPED_NAME PAGE. Exits 1 on any failed read or write. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The tool's page and source buffers are the stdio filebuf's, BUFSIZ bytes. */
enum { buffer_size = BUFSIZ };

static char out[buffer_size];
static size_t used;
static int page;

static void drain(void) {
  if (used && write(page, out, used) != (ssize_t)used)
    exit(1);
  used = 0;
}

static void put(const char *s, size_t n) {
  while (n) {
    size_t room = buffer_size - used, k = n < room ? n : room;
    memcpy(out + used, s, k);
    used += k, s += k, n -= k;
    if (used == buffer_size)
      drain();
  }
}

#define PUT(literal) put(literal, sizeof literal - 1)

static void put_escaped(const char *s) {
  for (; *s; s++)
    if (*s == '&')
      PUT("&amp;");
    else if (*s == '<')
      PUT("&lt;");
    else if (*s == '>')
      PUT("&gt;");
    else
      put(s, 1);
}

int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  int source = open(argv[1], O_RDONLY);
  page = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0664);
  if (source < 0 || page < 0)
    return 1;
  srand((unsigned)time(NULL));

  PUT("<html> \n<head> \n<title>Scope Analysis of ");
  put_escaped(argv[1]);
  PUT("</title>\n"), drain();
  PUT("</head> \n <body>\n"), drain();

  static char in[buffer_size];
  ssize_t got;
  while ((got = read(source, in, sizeof in)) > 0)
    for (ssize_t i = 0; i < got; i++) {
      char c = in[i];
      if (c == '{') {
        /* As cheap a draw as the tool's; the page comparison masks the colours. */
        char colour[6];
        for (int d = 0; d < 6; d++)
          colour[d] = "0123456789abcdef"[(unsigned)rand() * 1063001u % 16];
        PUT("{<table bgcolor='#");
        put(colour, 6);
        PUT("' cellspacing='1' cellpadding='1' border='0'> \n<tr>\n<td>\n\n"), drain();
      } else if (c == '}') {
        PUT("</font>\n"), drain();
        PUT("</td>\n</tr>\n</table>\n"), drain();
        PUT("}");
      } else if (c == '\n') {
        PUT("<br>\n"), drain();
      } else if (c == '&') {
        PUT("&amp;");
      } else if (c == '<') {
        PUT("&lt;");
      } else if (c == '>') {
        PUT("&gt;");
      } else {
        if (used == buffer_size - 1) {
          out[used++] = c;
          drain();
        } else
          out[used++] = c;
      }
    }
  if (got < 0)
    return 1;

  PUT("<hr>\n"), drain();
  PUT("Scope Analysis of ");
  put_escaped(argv[1]);
  PUT(" produced by velkor <FONT color=#cc0000>Mer</FONT><FONT color=#00cc00>in<FONT "
      "\ncolor=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex \n</FONT>\n"),
      drain();
  PUT("<a href = \"https://velkor.example/\">velkor.example</a>\n"), drain();
  PUT("\n </body>\n"), drain();
  PUT("</html>"), drain();
  return close(page) != 0;
}
