#include "index.h"

#include "tree.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {
constexpr std::string_view unbalanced_mark = "unbalanced";

// Returns text with the bytes that HTML gives a meaning escaped as the pages escape them, and '"'
// too, for text and attribute values.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    const std::string_view entity = html_entity(static_cast<unsigned char>(c));
    if (c == '"')
      out += "&quot;";
    else if (entity.empty())
      out += c;
    else
      out += entity;
  }
  return out;
}

// Returns the link to row's page, its path as the text.
std::string link_to(const index_row &row) {
  return "<a href=\"" + escaped(page_link(row.rel)) + "\">" + escaped(row.rel) + "</a>";
}

// Returns the totals line over rows.
std::string totals(const std::vector<index_row> &rows) {
  std::uint64_t boxes = 0, deepest = 0, unbalanced = 0;
  for (const index_row &row : rows) {
    boxes += row.counts.blocks;
    deepest = std::max(deepest, row.counts.deepest);
    unbalanced += balanced(row.counts) ? 0 : 1;
  }
  return "<p>" + std::to_string(rows.size()) + (rows.size() == 1 ? " page, " : " pages, ") +
         std::to_string(boxes) + (boxes == 1 ? " box, " : " boxes, ") + std::to_string(unbalanced) +
         " " + std::string(unbalanced_mark) + "; deepest nesting " + std::to_string(deepest) +
         ".</p>\n";
}

// Returns the list of the files that nest deepest, deepest first, at most deepest_listed; files
// with no block are not among them.
std::string deepest_files(const std::vector<index_row> &rows) {
  std::vector<const index_row *> order;
  for (const index_row &row : rows)
    if (row.counts.deepest > 0)
      order.push_back(&row);
  const std::size_t listed = std::min(deepest_listed, order.size());
  // Ties keep the rows' order, so that the list is the same from run to run.
  std::stable_sort(order.begin(), order.end(), [](const index_row *a, const index_row *b) {
    return a->counts.deepest > b->counts.deepest;
  });
  if (order.empty())
    return "";
  std::string list = "<h2>Deepest nesting</h2>\n<ol>\n";
  for (std::size_t i = 0; i < listed; ++i)
    list +=
        "<li>" + link_to(*order[i]) + ": " + std::to_string(order[i]->counts.deepest) + "</li>\n";
  return list + "</ol>\n";
}

// Returns the table row of row.
std::string table_row(const index_row &row) {
  return "<tr><td>" + link_to(row) + "</td><td class=\"n\">" + std::to_string(row.counts.blocks) +
         "</td><td class=\"n\">" + std::to_string(row.counts.deepest) + "</td><td>" +
         (balanced(row.counts) ? "" : std::string(unbalanced_mark)) + "</td></tr>\n";
}
} // namespace

bool write_index(std::FILE *out, const std::string &source_name,
                 const std::vector<index_row> &rows) {
  const std::string title = "Scope pages of " + escaped(source_name);
  bool written = put_text(
      out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
               title +
               "</title>\n<style>\nbody { font-family: sans-serif; }\n"
               "table { border-collapse: collapse; }\n"
               "th, td { padding: 2px 8px; text-align: left; }\n"
               "td.n { text-align: right; }\n</style>\n</head>\n<body>\n<h1>" +
               title + "</h1>\n" + totals(rows));
  written = written && put_text(out, deepest_files(rows));
  written =
      written && put_text(out, "<h2>Pages</h2>\n<table>\n<thead><tr><th>Page</th><th>Boxes</th>"
                               "<th>Deepest nesting</th><th>Braces</th></tr></thead>\n<tbody>\n");
  for (const index_row &row : rows)
    written = written && put_text(out, table_row(row));
  return written && put_text(out, "</tbody>\n</table>\n</body>\n</html>\n");
}
