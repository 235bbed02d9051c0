/*
 * Reads template texts through one process-wide, non-owning pointer; the atomic covers only the
 * pointer, so a set must outlive each load that has already fetched it.
 */
#include "webviewer/PageSources.h"

#include "net/FileSet.h"

#include <atomic>
#include <cstring>

namespace {
// Installed at start-up, read by each served site's thread.
std::atomic<FileSet *> thePageSources{nullptr};
} // namespace

void SetPageSourcesFileSet(FileSet *set) { thePageSources.store(set); }

FileSet *GetPageSourcesFileSet() { return thePageSources.load(); }

std::string LoadPageSource(const char *name) {
  FileSet *set = thePageSources.load();
  if (!set || !name)
    return {};
  const FileLookup file = set->GetFile(name);
  if (file.status != 0 || !file.data || file.size <= 0)
    return {};
  // The search is bounded by the size: a file without a zero byte is taken whole, while "ab\0cd"
  // gives "ab".
  const void *end = std::memchr(file.data, 0, static_cast<size_t>(file.size));
  const size_t length = end ? static_cast<size_t>(static_cast<const char *>(end) - file.data) : static_cast<size_t>(file.size);
  return std::string(file.data, length);
}
