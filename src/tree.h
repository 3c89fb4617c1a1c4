// merindoltavex-tree's command line, its walk of the source tree and the names of its pages.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The names of this program's own files: each page is its source's path and page_extension, the
// index is index_name, and each is written first under its name, '.', a number and temporary_end.
constexpr std::string_view page_extension = ".htm";
constexpr std::string_view index_name = "index.html";
constexpr std::string_view temporary_end = ".tmp";

// What a command line asks for: the two folders, the globs that choose and drop sources (no
// include: the default extensions), and the number of workers.
struct tree_options {
  std::filesystem::path source;
  std::filesystem::path output;
  std::vector<std::string> includes;
  std::vector<std::string> excludes;
  unsigned jobs = 0;
};

// What parse_tree_arguments found the command line to ask for.
enum tree_request { make_tree_pages, show_tree_help, show_tree_version, bad_tree_usage };

// Reads the arguments after the program's name into options (jobs: the core count unless given);
// for bad_tree_usage, problem says what is wrong.
tree_request parse_tree_arguments(const std::vector<std::string> &arguments, tree_options &options,
                                  std::string &problem);

// Returns the text of --help.
std::string tree_help();

// Tells whether glob matches text: '*' any run of bytes but '/', '**' any run, '**/' any number
// of whole folders, '?' one byte but '/', '[...]' one byte of a set ('!' or '^' first for the
// others, a-z for a range).
bool glob_matches(std::string_view glob, std::string_view text);

// Tells whether the file at rel (folders joined by '/') is a source: its name ends in a default
// extension (case aside) or, where includes are given, it matches one; and it matches no exclude.
// A glob with a '/' is matched against rel, any other against the name alone; one that ends in '/'
// matches folders only.
bool is_chosen_source(const std::string &rel, const std::vector<std::string> &includes,
                      const std::vector<std::string> &excludes);

// What the walk found: the sources (rel paths, sorted as the folders are walked), the folders
// that could not be read, each "path: reason", and the links to folders, not followed.
struct tree_walk {
  std::vector<std::string> sources;
  std::vector<std::string> unreadable_folders;
  std::size_t folder_links = 0;
};

// Walks options.source for the sources that options choose, skipping hidden folders (a name
// starting with '.') and folders that an exclude matches; in the folder options.output, this
// program's own files (pages, the index, their temporary files) are never sources.
tree_walk find_sources(const tree_options &options);

// Returns the page of the source at rel: output/rel.htm.
std::filesystem::path page_path(const std::filesystem::path &output, const std::string &rel);

// Returns the relative URL of the page of the source at rel, each byte but unreserved ones and
// '/' percent-encoded, so that it leads to the page from the index by any URL, file:// too.
std::string page_link(const std::string &rel);

// Returns path as UTF-8 text, to name it in a message.
std::string shown_path(const std::filesystem::path &path);
