/*
 * Gathers tables of embedded files as their registrars are constructed and searches or lists them
 * on request. One mutex guards the shared list in all three operations.
 */
#include "platform/EmbeddedFiles.h"

#include <cstring>
#include <mutex>

namespace {
struct Table {
  const EmbeddedFile *files;
  size_t count;
};

// Registrars run during static initialisation, in no fixed order, so the
// list is built on first use.
std::vector<Table> &Tables() {
  static std::vector<Table> tables;
  return tables;
}
std::mutex &TablesLock() {
  static std::mutex lock;
  return lock;
}
} // namespace

EmbeddedFileRegistrar::EmbeddedFileRegistrar(const EmbeddedFile *files, size_t count) {
  std::lock_guard<std::mutex> guard(TablesLock());
  // Only the pointer is kept, so the array must outlive every lookup.
  Tables().push_back({files, count});
}

const EmbeddedFile *FindEmbeddedFile(const char *name) {
  if (!name)
    return nullptr;
  std::lock_guard<std::mutex> guard(TablesLock());
  // With duplicate names the table registered first wins.
  for (const Table &table : Tables())
    for (size_t i = 0; i < table.count; ++i)
      if (std::strcmp(table.files[i].name, name) == 0)
        return &table.files[i];
  return nullptr;
}

std::vector<const EmbeddedFile *> ListEmbeddedFiles() {
  std::lock_guard<std::mutex> guard(TablesLock());
  std::vector<const EmbeddedFile *> all;
  for (const Table &table : Tables())
    for (size_t i = 0; i < table.count; ++i)
      all.push_back(&table.files[i]);
  return all;
}
