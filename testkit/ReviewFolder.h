// ReviewFolder: where a test writes the pictures a person looks at after a
// run (rendered dialogs, pages, printouts).
//
// The build keeps one review folder per test executable, and the tests name
// their pictures there by fixed names; two runs of the same tests at once
// would then write, and read back, each other's files. So a test writes
// into a folder of its own run instead (inside the run's temporary home),
// and the test main copies what it wrote there into the build's folder as
// each test ends: each file through a temporary name renamed over the old
// one, so a picture in the build's folder is always a whole one, the last
// run's.
#pragma once

#include <string>

namespace testkit {

/// The run's own review folder for the build's folder buildFolder (the
/// executable's QUILLON_REVIEW_DIR), made at first use; a test may make
/// folders in it. One executable names one build folder.
std::string ReviewFolder(const char *buildFolder);

/// Copies every file of the run's review folder into the build's folder, at
/// the same place below it, and removes it from the run's folder. The test
/// main calls it as each test ends and before the run's home goes.
void CopyOutReviewPictures();

} // namespace testkit
