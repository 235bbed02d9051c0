// Path splitting and the path texts over arbitrary input: FilePath with and
// without expansion, every part selection, relative and shortened paths,
// file kinds and line cutting.
#include "base/FileKind.h"
#include "base/FilePath.h"
#include "base/TextLines.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const int small = data[0] % 48;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  const size_t half = text.size() / 2;
  const std::string a = text.substr(0, half), b = text.substr(half);

  for (bool full : {false, true}) {
    FilePath path(a.c_str(), full);
    for (int flags = 0; flags <= 16; ++flags)
      (void)path.Part(flags);
    char out[48];
    path.Part(15, out, small);
    (void)path.Server();
    (void)path.Port();
  }
  char out[256];
  RelativePath(a.c_str(), b.c_str(), out, small ? small : 1);
  ShortPathText(out, sizeof out, text.c_str(), small);
  ConcatBounded(out, b.c_str(), a.c_str());
  (void)SameRoot(a.c_str(), b.c_str());
  (void)FileKindFromName(text.c_str());

  TextLines lines(text.data(), text.size());
  const char *line = nullptr;
  while (lines.NextLine(line))
    ;
  return 0;
}
