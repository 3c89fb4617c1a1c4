#include "tree.h"

#include "files.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// The extensions of brace-delimited languages that make a file a source by default, compared
// with the name's last extension in lowercase. The man page lists them.
constexpr std::array<std::string_view, 38> default_extensions = {
    "c",     "h",   "cc",  "cpp",  "cxx",  "c++",  "hh",     "hpp",   "hxx", "h++",
    "inl",   "ipp", "tpp", "m",    "mm",   "cs",   "java",   "js",    "mjs", "cjs",
    "jsx",   "ts",  "tsx", "mts",  "cts",  "go",   "rs",     "swift", "kt",  "kts",
    "scala", "php", "css", "scss", "less", "dart", "groovy", "gradle"};
constexpr unsigned most_jobs = 1024;
// The digits of most_jobs: a longer number is too large, and may be too large for strtoul too.
constexpr std::size_t most_jobs_digits = 4;
static_assert(most_jobs >= 1000 && most_jobs <= 9999, "most_jobs_digits counts most_jobs' digits");
constexpr std::size_t help_width = 78;

// Returns the last '/'-separated part of rel.
std::string_view name_of(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// Tells whether name's last extension is a default one.
bool has_default_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return false;
  std::string extension(name.substr(dot + 1));
  for (char &c : extension)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return std::find(default_extensions.begin(), default_extensions.end(), extension) !=
         default_extensions.end();
}

// Tells whether text ends with end.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Tells whether any of globs matches rel, or its name for a glob without '/'; a glob that ends in
// '/' matches folders only (folder: rel is one), as the rest of it does.
bool any_matches(const std::vector<std::string> &globs, const std::string &rel, bool folder) {
  return std::any_of(globs.begin(), globs.end(), [&](std::string_view glob) {
    if (ends_with(glob, "/")) {
      if (!folder)
        return false;
      glob.remove_suffix(1);
    }
    return glob_matches(glob, glob.find('/') == std::string_view::npos ? name_of(rel) : rel);
  });
}

// Tells whether the file name, in OUTPUT, is one of this program's own: a page, the index, or a
// temporary file of either (NAME.NUMBER.tmp).
bool is_own_file(std::string_view name) {
  if (ends_with(name, temporary_end)) {
    name.remove_suffix(temporary_end.size());
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size() ||
        name.find_first_not_of("0123456789", dot + 1) != std::string_view::npos)
      return false;
    name = name.substr(0, dot);
  }
  return ends_with(name, page_extension) || name == index_name;
}

// Matches the set at glob's start ("[...]") against c; sets length to the set's length, or to 0
// where glob has no closing ']' (the '[' is then a byte like any other).
bool set_matches(std::string_view glob, char c, std::size_t &length) {
  std::size_t at = 1;
  const bool negated = at < glob.size() && (glob[at] == '!' || glob[at] == '^');
  if (negated)
    ++at;
  bool found = false;
  // A ']' first in the set is one of its bytes.
  for (bool first = true; at < glob.size() && (first || glob[at] != ']'); first = false) {
    if (at + 2 < glob.size() && glob[at + 1] == '-' && glob[at + 2] != ']') {
      found = found || (glob[at] <= c && c <= glob[at + 2]);
      at += 3;
    } else {
      found = found || glob[at] == c;
      ++at;
    }
  }
  length = at < glob.size() ? at + 1 : 0;
  return found != negated;
}

// Tells whether the glob byte, '?' or set at glob's start matches c; length is how much of glob
// that was.
bool byte_matches(std::string_view glob, char c, std::size_t &length) {
  length = 1;
  if (glob[0] == '?')
    return c != '/';
  if (glob[0] == '[') {
    const bool in_set = set_matches(glob, c, length);
    if (length > 0)
      return in_set && c != '/';
    length = 1;
  }
  return glob[0] == c;
}

// The answers of matches_from found so far, one for each place in the glob and the text.
enum known_match : char { match_unknown, match_no, match_yes };

// Tells whether glob from g matches text from t. known holds the answers for places after a star,
// (glob.size() + 1) * (text.size() + 1) of them: each is worked out once, so that several stars
// take polynomial time, not exponential.
bool matches_from(std::string_view glob, std::size_t g, std::string_view text, std::size_t t,
                  std::vector<known_match> &known) {
  while (g < glob.size() && glob[g] != '*') {
    std::size_t length;
    if (t == text.size() || !byte_matches(glob.substr(g), text[t], length))
      return false;
    g += length;
    ++t;
  }
  if (g == glob.size())
    return t == text.size();
  // A star: "**/" takes whole folders or nothing, "**" any run, "*" a run within one folder.
  const bool crosses = glob.substr(g, 2) == "**";
  const bool folders = glob.substr(g, 3) == "**/";
  const std::size_t after = g + (folders ? 3 : crosses ? 2 : 1);
  known_match &answer = known[g * (text.size() + 1) + t];
  if (answer != match_unknown)
    return answer == match_yes;
  answer = match_no;
  for (std::size_t end = t;; ++end) {
    if ((!folders || end == t || text[end - 1] == '/') &&
        matches_from(glob, after, text, end, known)) {
      answer = match_yes;
      break;
    }
    if (end == text.size() || (!crosses && text[end] == '/'))
      break;
  }
  return answer == match_yes;
}

// Parses text as a number of workers from 1 to most_jobs; 0 if it is not one.
unsigned jobs_of(const std::string &text) {
  if (text.empty() || text.size() > most_jobs_digits ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const unsigned long jobs = std::strtoul(text.c_str(), nullptr, 10);
  return jobs <= most_jobs ? static_cast<unsigned>(jobs) : 0;
}

// Takes value as the value of the option name (--include, --exclude, --jobs or -j) into
// options; false, with problem set, where it is not one that name takes.
bool take_option(const std::string &name, const std::string &value, tree_options &options,
                 std::string &problem) {
  if (name == "--include") {
    options.includes.push_back(value);
  } else if (name == "--exclude") {
    options.excludes.push_back(value);
  } else if ((options.jobs = jobs_of(value)) == 0) {
    problem = name + " takes a number from 1 to " + std::to_string(most_jobs) + ", not " + value;
    return false;
  }
  return true;
}

// Walks the folder at path, whose rel is rel ("" for the source itself), adding to walk;
// in_output: path is options.output or inside it, where this program's own files are no sources.
void walk_folder(const fs::path &path, const std::string &rel, const tree_options &options,
                 bool in_output, tree_walk &walk) {
  std::error_code error;
  fs::directory_iterator entries(path, error);
  if (error) {
    walk.unreadable_folders.push_back(shown_path(path) + ": " + error.message());
    return;
  }
  // Read whole first, so that the tree is walked in an order that does not depend on the file
  // system's.
  std::vector<fs::directory_entry> found;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    found.push_back(*entries);
  }
  if (error)
    walk.unreadable_folders.push_back(shown_path(path) + ": " + error.message());
  std::sort(found.begin(), found.end(),
            [](const fs::directory_entry &a, const fs::directory_entry &b) {
              return a.path().filename().u8string() < b.path().filename().u8string();
            });
  for (const fs::directory_entry &entry : found) {
    const std::string name = entry.path().filename().u8string();
    const std::string entry_rel = rel.empty() ? name : rel + "/" + name;
    const fs::file_status own = entry.symlink_status(error);
    const fs::file_status target = fs::is_symlink(own) ? entry.status(error) : own;
    if (fs::is_directory(target)) {
      if (fs::is_symlink(own))
        ++walk.folder_links;
      else if (name[0] != '.' && !any_matches(options.excludes, entry_rel, true))
        walk_folder(entry.path(), entry_rel, options,
                    in_output || fs::equivalent(entry.path(), options.output, error), walk);
    } else if ((fs::is_regular_file(target) || !fs::exists(target)) &&
               !(in_output && is_own_file(name)) &&
               is_chosen_source(entry_rel, options.includes, options.excludes)) {
      // A link that leads nowhere is taken too: opening it says why it has no page.
      walk.sources.push_back(entry_rel);
    }
  }
}
} // namespace

tree_request parse_tree_arguments(const std::vector<std::string> &arguments, tree_options &options,
                                  std::string &problem) {
  std::vector<std::string> folders;
  bool options_end = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &argument = arguments[i];
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      folders.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    if (argument == "--help" || argument == "-h")
      return show_tree_help;
    if (argument == "--version")
      return show_tree_version;
    // The options that take a value, as "--name VALUE" or "--name=VALUE".
    const auto equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name != "--include" && name != "--exclude" && name != "--jobs" && name != "-j") {
      problem = "unknown option " + argument;
      return bad_tree_usage;
    }
    if (equals == std::string::npos && i + 1 == arguments.size()) {
      problem = name + " needs a value";
      return bad_tree_usage;
    }
    const std::string value =
        equals != std::string::npos ? argument.substr(equals + 1) : arguments[++i];
    if (!take_option(name, value, options, problem))
      return bad_tree_usage;
  }
  if (folders.size() != 2) {
    problem = folders.empty()       ? "missing SOURCE and OUTPUT"
              : folders.size() == 1 ? "missing OUTPUT"
                                    : "one SOURCE and one OUTPUT are taken, not " + folders[2];
    return bad_tree_usage;
  }
  options.source = fs::u8path(folders[0]);
  options.output = fs::u8path(folders[1]);
  if (options.jobs == 0)
    options.jobs = usable_cores();
  return make_tree_pages;
}

std::string tree_help() {
  // The extensions, on lines of at most help_width columns under their heading.
  std::string extensions, line;
  for (std::string_view extension : default_extensions) {
    if (line.size() + extension.size() + 2 > help_width) {
      extensions += line + "\n";
      line.clear();
    }
    line += " ." + std::string(extension);
  }
  extensions += line;
  return "Usage: merindoltavex-tree [OPTION]... SOURCE OUTPUT\n"
         "Writes the page of every source under the folder SOURCE to OUTPUT/PATH.htm,\n"
         "PATH being its path under SOURCE, and an index of them to OUTPUT/index.html.\n"
         "\n"
         "  --include GLOB  take the files that GLOB matches instead of the default\n"
         "                  ones (repeatable): a GLOB with '/' matches the path under\n"
         "                  SOURCE, any other the name; '*', '?', '[...]', and '**'\n"
         "                  across folders\n"
         "  --exclude GLOB  leave out the files and folders that GLOB matches, only\n"
         "                  folders if it ends in '/' (repeatable)\n"
         "  --jobs N, -j N  write N pages at once (default: the number of cores)\n"
         "  --help, -h      show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "Default sources, by extension, in any case:\n" +
         extensions +
         "\n"
         "Hidden folders and links to folders are not walked.\n"
         "Exit status: 0 when every source has its page, 1 when some could not be\n"
         "read or written, 2 on bad usage.\n";
}

bool glob_matches(std::string_view glob, std::string_view text) {
  std::vector<known_match> known((glob.size() + 1) * (text.size() + 1), match_unknown);
  return matches_from(glob, 0, text, 0, known);
}

bool is_chosen_source(const std::string &rel, const std::vector<std::string> &includes,
                      const std::vector<std::string> &excludes) {
  const bool included =
      includes.empty() ? has_default_extension(name_of(rel)) : any_matches(includes, rel, false);
  return included && !any_matches(excludes, rel, false);
}

tree_walk find_sources(const tree_options &options) {
  tree_walk walk;
  walk_folder(options.source, "", options, false, walk);
  return walk;
}

fs::path page_path(const fs::path &output, const std::string &rel) {
  return output / fs::u8path(rel + std::string(page_extension));
}

std::string page_link(const std::string &rel) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string link;
  for (char c : rel + std::string(page_extension)) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || std::string_view("-._~/").find(c) != std::string_view::npos)
      link += c;
    else
      link += {'%', digits[byte >> 4], digits[byte & 0xF]};
  }
  return link;
}

std::string shown_path(const fs::path &path) {
  return path.u8string();
}
