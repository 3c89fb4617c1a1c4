/* The page format's fixed texts, written once for everything that checks a page: the unit and
   run tests, the fuzz target and the benchmark's floor include this header (C and C++), and the
   shell and Python scripts read it (tests/page_texts.sh, tests/browser_test.py). The tool writes
   the same texts on its own (src/page.cpp), so that the tests fail until both agree.

   Each text is one string literal on one line, the form that the scripts read; "\n" is a line
   end. A text marked "flushed" ends in a flushed line end. In page order: */
#ifndef PAGE_FORMAT_H
#define PAGE_FORMAT_H

/* clang-format off */
/* The header: PAGE_HEAD PAGE_TITLE, the typed name, PAGE_TITLE_END PAGE_BODY_START. */
#define PAGE_HEAD "<html> \n<head> \n"
#define PAGE_TITLE "<title>Scope Analysis of "
#define PAGE_TITLE_END "</title>\n" /* flushed */
#define PAGE_BODY_START "</head> \n <body>\n" /* flushed */

/* A block: "{" PAGE_TABLE_START, six colour digits, PAGE_TABLE_REST; its end PAGE_FONT_END
   PAGE_TABLE_END "}". A line end of the source is PAGE_LINE_END. */
#define PAGE_TABLE_START "<table bgcolor='#"
#define PAGE_TABLE_REST "' cellspacing='1' cellpadding='1' border='0'> \n<tr>\n<td>\n\n" /* flushed */
#define PAGE_FONT_END "</font>\n" /* flushed */
#define PAGE_TABLE_END "</td>\n</tr>\n</table>\n" /* flushed */
#define PAGE_LINE_END "<br>\n" /* flushed */

/* The footer: PAGE_RULE PAGE_SIGNATURE, the typed name, PAGE_MAKER PAGE_LINK PAGE_BODY_END
   PAGE_END; the last text, PAGE_END, is not flushed. */
#define PAGE_RULE "<hr>\n" /* flushed */
#define PAGE_SIGNATURE "Scope Analysis of "
#define PAGE_MAKER " produced by velkor <FONT color=#cc0000>Mer</FONT><FONT color=#00cc00>in<FONT \ncolor=#0033ff>dol</FONT>ta</FONT><FONT color=#cc0000>vex \n</FONT>\n" /* flushed */
#define PAGE_LINK "<a href = \"https://velkor.example/\">velkor.example</a>\n" /* flushed */
#define PAGE_BODY_END "\n </body>\n" /* flushed */
#define PAGE_END "</html>"
/* clang-format on */

#endif
