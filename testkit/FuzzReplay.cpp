// Replays the seed corpora of the fuzz targets as ordinary tests.
//
// Each fuzz target is compiled into this executable with its entry point
// renamed (see fuzz/CMakeLists.txt); FuzzTargets.inc, generated at configure
// time, lists them. `fuzz_replay <target> <folder>` feeds every file of the
// folder to the target once, in name order, and fails when the target has no
// seeds, so each reader of outside bytes meets its seeds under the
// sanitizers of the test build. A crash or sanitizer report ends the run
// after the name of the seed being read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#define QUILLON_FUZZ_TARGET(name) extern "C" int name##_entry(const uint8_t *data, size_t size);
#include "FuzzTargets.inc"
#undef QUILLON_FUZZ_TARGET

namespace {

struct Target {
  const char *name;
  int (*entry)(const uint8_t *, size_t);
};

constexpr Target kTargets[] = {
#define QUILLON_FUZZ_TARGET(name) {#name, name##_entry},
#include "FuzzTargets.inc"
#undef QUILLON_FUZZ_TARGET
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <target> <seed folder>\n", argv[0]);
    return 2;
  }
  const auto target = std::find_if(std::begin(kTargets), std::end(kTargets),
                                   [&](const Target &t) { return std::strcmp(t.name, argv[1]) == 0; });
  if (target == std::end(kTargets)) {
    std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
    return 2;
  }
  std::vector<std::filesystem::path> seeds;
  std::error_code error;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(argv[2], error))
    if (entry.is_regular_file())
      seeds.push_back(entry.path());
  if (error || seeds.empty()) {
    std::fprintf(stderr, "%s: no seeds in %s\n", argv[1], argv[2]);
    return 1;
  }
  std::sort(seeds.begin(), seeds.end());
  for (const auto &seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[1], seed.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s <- %s\n", argv[1], seed.filename().c_str());
    // A copy of exactly the seed's size, so reads past its end are caught;
    // never a null pointer, as libFuzzer passes none either.
    const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    target->entry(data.get(), bytes.size());
  }
  std::printf("%s: %zu seeds replayed\n", argv[1], seeds.size());
  return 0;
}
