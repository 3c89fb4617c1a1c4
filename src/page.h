#pragma once

#include <iosfwd>
#include <string>

// Returns the page name for a typed name: everything up to and including its first '.',
// then "htm"; a name with no '.' gets ".htm" appended.
std::string page_name(const std::string &typed_name);

// Writes the whole page for the source read from in: header, translated body, footer.
// Stops reading at the end of in or at a read error; failures show only in the streams' states.
void write_page(std::istream &in, std::ostream &out, const std::string &typed_name);
