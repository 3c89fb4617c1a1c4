// merindoltavex-tree's index page: a row for each page, with what its source's braces tell.
#pragma once

#include "page.h"

#include <cstdio>
#include <string>
#include <vector>

// One page of the index: its source's path under SOURCE (folders joined by '/') and its braces.
struct index_row {
  std::string rel;
  brace_counts counts;
};

// The most files named among those that nest deepest.
constexpr std::size_t deepest_listed = 10;

// Writes the index page of rows, in their order, to out, titled with the source folder's name:
// the totals, the files that nest deepest, then a table of every page's link, its number of
// boxes, its deepest nesting and "unbalanced" where its braces do not balance. False if a write
// failed.
bool write_index(std::FILE *out, const std::string &source_name,
                 const std::vector<index_row> &rows);
