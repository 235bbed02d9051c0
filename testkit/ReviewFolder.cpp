// The run's own review folder and the copy into the build's.
#include "testkit/ReviewFolder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace testkit {
namespace {

namespace fs = std::filesystem;

struct Review {
  std::mutex lock;
  fs::path own;   ///< the run's folder; empty until first asked for
  fs::path build; ///< where its pictures go
};

Review &TheReview() {
  static Review review;
  return review;
}

/// The run's folder in its temporary home (the test main's), else a
/// temporary folder of its own. A copy of the executable that a test starts
/// shares the home, so the folder is the process's own.
fs::path MakeOwnFolder() {
  std::error_code ignored;
  if (const char *home = std::getenv("QUILLON_TEST_HOME"); home && *home) {
    fs::path folder = fs::path(home) / ("review-" + std::to_string(getpid()));
    fs::create_directories(folder, ignored);
    return folder;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillon-review-XXXXXX";
  return mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

/// Copies one file to target through a temporary name beside it.
bool CopyWhole(const fs::path &file, const fs::path &target) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  const fs::path part =
      target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) + ".part");
  if (!fs::copy_file(file, part, fs::copy_options::overwrite_existing, error)) {
    fs::remove(part, error);
    return false;
  }
  fs::rename(part, target, error);
  if (error) {
    fs::remove(part, error);
    return false;
  }
  return true;
}

} // namespace

std::string ReviewFolder(const char *buildFolder) {
  Review &review = TheReview();
  std::lock_guard<std::mutex> hold(review.lock);
  if (review.own.empty())
    review.own = MakeOwnFolder();
  if (review.build.empty())
    review.build = buildFolder ? buildFolder : "";
  else if (buildFolder && review.build != buildFolder)
    std::fprintf(stderr, "review pictures go to %s, not to %s\n", review.build.c_str(), buildFolder);
  std::error_code ignored;
  fs::create_directories(review.own, ignored);
  return review.own.string();
}

void CopyOutReviewPictures() {
  Review &review = TheReview();
  std::lock_guard<std::mutex> hold(review.lock);
  if (review.own.empty() || review.build.empty())
    return;
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::recursive_directory_iterator it(review.own, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error))
      files.push_back(it->path());
  for (const fs::path &file : files) {
    const fs::path target = review.build / fs::relative(file, review.own, error);
    if (error || !CopyWhole(file, target))
      std::fprintf(stderr, "cannot copy the review picture %s to %s\n", file.c_str(), target.c_str());
    fs::remove(file, error);
  }
}

} // namespace testkit
