/*
 * Maps file names to kinds and kinds back to extensions by scanning one table from the top, in
 * both directions taking the first row that fits.
 */
#include "base/FileKind.h"

#include <cstring>

namespace {
struct KindRow {
  const char *extension;
  int kind;
};
// Row order matters: a kind's first row is the extension handed out for it, and an earlier row
// wins when a name contains several extensions. "page.html" is found through ".htm".
constexpr KindRow kKinds[] = {
    {".txt", kFileKindText},   {".text", kFileKindText},  {".TXT", kFileKindText},   {".TEXT", kFileKindText},
    {".htm", kFileKindHtml},   {".HTM", kFileKindHtml},   {".js", kFileKindScript},  {".JS", kFileKindScript},
    {".svg", kFileKindSvg},    {".SVG", kFileKindSvg},    {".css", kFileKindStyle},  {".CSS", kFileKindStyle},
    {".jpg", kFileKindJpeg},   {".JPG", kFileKindJpeg},   {".png", kFileKindPng},    {".PNG", kFileKindPng},
};
} // namespace

int FileKindFromName(const char *name) {
  if (!name)
    return kFileKindText;
  for (const KindRow &row : kKinds)
    if (std::strstr(name, row.extension))
      return row.kind;
  return kFileKindText;
}

const char *ExtensionFromFileKind(int kind) {
  for (const KindRow &row : kKinds)
    if (row.kind == kind)
      return row.extension;
  return ".txt";
}
