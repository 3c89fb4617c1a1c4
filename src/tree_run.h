// merindoltavex-tree's run: every source's page written by workers, then the index.
#pragma once

#include "tree.h"

// Exit statuses of merindoltavex-tree.
constexpr int tree_all_made = 0;
constexpr int tree_some_failed = 1;
constexpr int tree_bad_usage = 2;

// Makes the pages and the index that options ask for: the progress on standard error where it is
// a terminal, each failure on standard error, then one summary line on standard output. Returns
// tree_all_made, tree_some_failed, or tree_bad_usage (with nothing made) where SOURCE is no folder
// or OUTPUT is SOURCE, holds SOURCE or is no folder. A summary that cannot be written fails the
// run.
int make_tree(const tree_options &options);

// Writes "merindoltavex-tree: " and problem to standard error; returns tree_bad_usage.
int bad_usage(const std::string &problem);
