#include "tree_run.h"

#include "files.h"
#include "index.h"
#include "page.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr const char *program = "merindoltavex-tree: ";
constexpr std::size_t stream_buffer = 1 << 16;
constexpr int temporary_tries = 100;
constexpr int progress_width = 30;
// Room on the progress line after the bar for "] DONE/TOTAL pages", counts of up to 18 digits.
constexpr int progress_counts_width = 40;
constexpr std::chrono::milliseconds progress_interval(100);

// Why a source has no page.
enum page_outcome { page_made, source_unreadable, page_unwritten };

// What became of one source.
struct page_result {
  page_outcome outcome = page_made;
  brace_counts counts;
  std::string problem;
};

// Writes a line to standard error.
void complain(const std::string &line) {
  std::fputs((program + line + "\n").c_str(), stderr);
}

// Creates a new file beside target under a temporary name drawn from names, returned in temp;
// the file open for writing, or nullptr with error set.
std::FILE *create_beside(const fs::path &target, std::mt19937 &names, fs::path &temp,
                         std::error_code &error) {
  // A name that another run or an interrupted one holds is passed over for the next.
  for (int tries = 0; tries < temporary_tries; ++tries) {
    temp = target;
    temp += "." + std::to_string(names()) + std::string(temporary_end);
    error.clear();
    if (std::FILE *file = create_new_page(temp, error))
      return file;
    if (error != std::errc::file_exists)
      break;
  }
  return nullptr;
}

// Closes file, written as temp, and renames it to target; false, with error set, where the file
// was not written whole (written false, error set already) or either fails, and temp is removed.
bool finish_beside(std::FILE *file, bool written, const fs::path &temp, const fs::path &target,
                   std::error_code &error) {
  if (!written && !error)
    error = std::make_error_code(std::errc::io_error);
  if (std::fclose(file) != 0 && !error)
    error = last_error();
  if (!error && rename_replacing(temp, target, error))
    return true;
  std::error_code ignored;
  fs::remove(temp, ignored);
  return false;
}

// Writes the page of the source at rel, counting its braces, with colours and temporary names
// drawn from colours.
page_result make_page(const tree_options &options, const std::string &rel, std::mt19937 &colours) {
  page_result result;
  const fs::path source = options.source / fs::u8path(rel);
  const fs::path page = page_path(options.output, rel);
  std::error_code error;
  std::FILE *in = open_source_at(source, error);
  if (in == nullptr) {
    result.outcome = source_unreadable;
    result.problem = "cannot read " + shown_path(source) + ": " + error.message();
    return result;
  }
  fs::path temp;
  fs::create_directories(page.parent_path(), error);
  std::FILE *out = error ? nullptr : create_beside(page, colours, temp, error);
  if (out != nullptr) {
    std::setvbuf(in, nullptr, _IOFBF, stream_buffer);
    std::setvbuf(out, nullptr, _IOFBF, stream_buffer);
    errno = 0;
    write_tree_page(in, out, rel, colours, result.counts);
    // A stream may fail without a reason of the C library's own.
    const std::error_code failed =
        errno != 0 ? last_error() : std::make_error_code(std::errc::io_error);
    if (std::ferror(in)) {
      result.outcome = source_unreadable;
      result.problem = "cannot read " + shown_path(source) + ": " + failed.message();
    } else if (std::ferror(out)) {
      error = failed;
    }
    finish_beside(out, result.outcome == page_made && !std::ferror(out), temp, page, error);
  }
  std::fclose(in);
  if (result.outcome == page_made && error) {
    result.outcome = page_unwritten;
    result.problem = "cannot write " + shown_path(page) + ": " + error.message();
  }
  return result;
}

// Shows on standard error how many of total pages are done, as a bar on one line.
void show_progress(std::size_t done, std::size_t total) {
  const std::size_t filled = total == 0 ? progress_width : done * progress_width / total;
  const std::string line = "\r[" + std::string(filled, '=') +
                           std::string(progress_width - filled, ' ') + "] " + std::to_string(done) +
                           "/" + std::to_string(total) + " pages";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

// Removes the progress line from the terminal.
void clear_progress() {
  const std::string blank(progress_width + progress_counts_width, ' ');
  std::fputs(("\r" + blank + "\r").c_str(), stderr);
  std::fflush(stderr);
}

// Starts work(worker) on a thread of its own, added to workers (room reserved); false where the
// system starts no more threads.
template <typename Work>
bool start_worker(std::vector<std::thread> &workers, Work &work, std::uint32_t worker) {
  // The one place that catches a standard library exception: std::thread says only by throwing
  // that it could not start a thread (too little memory, too many threads), and fewer workers
  // still make every page.
  try {
    workers.emplace_back(work, worker);
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

// Writes the page of every source with up to options.jobs workers, each drawing colours from its
// own generator, seeded apart; returns what became of each, in the sources' order.
std::vector<page_result> make_pages(const tree_options &options,
                                    const std::vector<std::string> &sources) {
  std::vector<page_result> results(sources.size());
  std::atomic<std::size_t> next{0}, done{0};
  const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
  auto work = [&](std::uint32_t worker) {
    std::seed_seq seeds{seed, worker};
    std::mt19937 colours(seeds);
    for (std::size_t i; (i = next++) < sources.size(); ++done)
      results[i] = make_page(options, sources[i], colours);
  };
  const auto jobs = static_cast<std::uint32_t>(
      std::max<std::size_t>(1, std::min<std::size_t>(options.jobs, sources.size())));
  // On a terminal this thread shows the progress while jobs others work; elsewhere it is one of
  // the jobs. Where no other thread can be started, it does all the work itself.
  const bool progress = is_terminal(stderr);
  std::vector<std::thread> workers;
  workers.reserve(jobs);
  for (std::uint32_t worker = 1; worker < jobs + (progress ? 1 : 0); ++worker)
    if (!start_worker(workers, work, worker))
      break;
  if (progress && !workers.empty()) {
    for (std::size_t shown = 0; shown < sources.size(); shown = done) {
      show_progress(shown, sources.size());
      std::this_thread::sleep_for(progress_interval);
    }
    clear_progress();
  } else {
    work(0);
  }
  for (std::thread &worker : workers)
    worker.join();
  return results;
}

// Writes the index of the pages made to OUTPUT/index.html; false, with the reason said, if it
// cannot be.
bool make_index(const tree_options &options, const std::vector<std::string> &sources,
                const std::vector<page_result> &results) {
  std::vector<index_row> rows;
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (results[i].outcome == page_made)
      rows.push_back(index_row{sources[i], results[i].counts});
  const fs::path index = options.output / index_name;
  std::mt19937 names(static_cast<std::uint32_t>(std::time(nullptr)));
  fs::path temp;
  std::error_code error;
  std::FILE *out = create_beside(index, names, temp, error);
  if (out != nullptr) {
    const bool written = write_index(out, shown_path(options.source), rows);
    if (!written)
      error = last_error();
    if (finish_beside(out, written, temp, index, error))
      return true;
  }
  complain("cannot write " + shown_path(index) + ": " + error.message());
  return false;
}

// Tells whether the folder path is inside the folder outer, found by the folders that lead to
// it, so that links and other names of one folder count too.
bool is_inside(const fs::path &path, const fs::path &outer) {
  std::error_code error;
  const fs::path full = fs::canonical(path, error);
  if (error)
    return false;
  for (fs::path folder = full.parent_path();; folder = folder.parent_path()) {
    if (fs::equivalent(folder, outer, error))
      return true;
    if (!folder.has_relative_path())
      return false;
  }
}

// Returns "count what", with an "s" after what where count is not 1.
std::string counted(std::size_t count, const std::string &what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// Checks that SOURCE is a folder and OUTPUT neither a file, nor SOURCE, nor a folder that holds
// SOURCE, then makes OUTPUT; returns tree_all_made, or the exit status said on standard error.
int check_folders(const tree_options &options) {
  std::error_code error;
  if (!fs::is_directory(options.source, error))
    return bad_usage("SOURCE " + shown_path(options.source) + " is not a folder" +
                     (error ? ": " + error.message() : ""));
  if (fs::exists(options.output, error) && !fs::is_directory(options.output, error))
    return bad_usage("OUTPUT " + shown_path(options.output) + " is not a folder");
  if (fs::equivalent(options.source, options.output, error))
    return bad_usage("OUTPUT is SOURCE: the pages would stand among the sources");
  if (is_inside(options.source, options.output))
    return bad_usage("SOURCE is inside OUTPUT: the pages would stand among the sources");
  error.clear();
  fs::create_directories(options.output, error);
  if (error) {
    complain("cannot make " + shown_path(options.output) + ": " + error.message());
    return tree_some_failed;
  }
  return tree_all_made;
}

// Returns the summary of a run into output: the pages made of all, those skipped and why, the
// folders not walked, and the index.
std::string summary_line(const fs::path &output, const tree_walk &walk, std::size_t unreadable,
                         std::size_t unwritten, bool index_made) {
  const std::size_t all = walk.sources.size(), skipped = unreadable + unwritten;
  std::string summary = std::to_string(all - skipped) + " of " + counted(all, "page") +
                        " made in " + shown_path(output) + ", " + std::to_string(skipped) +
                        " skipped";
  if (skipped > 0)
    summary += " (" + std::to_string(unreadable) + " unreadable, " + std::to_string(unwritten) +
               " not written)";
  if (!walk.unreadable_folders.empty())
    summary += ", " + counted(walk.unreadable_folders.size(), "folder") + " unreadable";
  if (walk.folder_links > 0)
    summary += ", " + counted(walk.folder_links, "folder link") + " not followed";
  return summary + (index_made ? "; index: " + shown_path(output / index_name) : "; no index");
}
} // namespace

int bad_usage(const std::string &problem) {
  complain(problem);
  std::fputs("Try 'merindoltavex-tree --help'.\n", stderr);
  return tree_bad_usage;
}

int make_tree(const tree_options &options) {
  if (const int status = check_folders(options); status != tree_all_made)
    return status;
  const tree_walk walk = find_sources(options);
  const std::vector<page_result> results = make_pages(options, walk.sources);
  const bool index_made = make_index(options, walk.sources, results);

  for (const std::string &folder : walk.unreadable_folders)
    complain("cannot read folder " + folder);
  std::size_t unreadable = 0, unwritten = 0;
  for (const page_result &result : results) {
    if (result.outcome != page_made)
      complain(result.problem);
    unreadable += result.outcome == source_unreadable;
    unwritten += result.outcome == page_unwritten;
  }
  std::fputs((summary_line(options.output, walk, unreadable, unwritten, index_made) + "\n").c_str(),
             stdout);
  const bool summed_up = std::fflush(stdout) == 0 && !std::ferror(stdout);
  return unreadable + unwritten == 0 && walk.unreadable_folders.empty() && index_made && summed_up
             ? tree_all_made
             : tree_some_failed;
}
