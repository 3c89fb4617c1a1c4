// merindoltavex-tree: the scope page of every source of a tree, and an index of them.
#include "files.h"
#include "tree.h"
#include "tree_run.h"

#include <cstdio>
#include <string>
#include <vector>

// Reads the command line and does what it asks: the pages, the help, the version or the usage
// error. Returns the exit status (tree_run.h).
int main(int argc, char **argv) {
  fail_writes_instead_of_signals();
  const std::vector<std::string> arguments = command_line_arguments(argc, argv);
  tree_options options;
  std::string problem;
  switch (parse_tree_arguments({arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end()},
                               options, problem)) {
  case show_tree_help:
    std::fputs(tree_help().c_str(), stdout);
    return std::fflush(stdout) == 0 ? tree_all_made : tree_some_failed;
  case show_tree_version:
    std::puts("merindoltavex-tree " TREE_VERSION);
    return std::fflush(stdout) == 0 ? tree_all_made : tree_some_failed;
  case bad_tree_usage:
    return bad_usage(problem);
  default:
    return make_tree(options);
  }
}
