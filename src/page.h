#pragma once

#include <cstdio>
#include <string>

// Returns the page name for a typed name: everything up to and including its first '.',
// then "htm"; a name with no '.' gets ".htm" appended.
std::string page_name(const std::string &typed_name);

// Writes the whole page for the source read from in: header, translated body, footer. A read
// error ends the body as the end of in does; a failed write ends the page at once, with no
// more of in read. Failures show only in the streams' error indicators (std::ferror).
void write_page(std::FILE *in, std::FILE *out, const std::string &typed_name);
