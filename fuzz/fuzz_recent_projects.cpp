// Reads arbitrary bytes as the start page's recent-projects file and builds
// the list from them: the list never holds more entries than the bytes hold
// whole, every path fits its field, and what the list writes reads back the
// same.
#include "nodepagescore/RecentProjects.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  RecentProjectList list;
  list.Load(data, size);
  const size_t whole = size < kRecentHeaderSize ? 0 : (size - kRecentHeaderSize) / kRecentEntrySize;
  if (list.Count() > whole)
    std::abort();
  for (size_t i = 0; i < list.Count(); ++i) {
    const RecentProject &row = list.Row(i);
    if (row.path.size() >= kRecentPathField || row.name.size() > kRecentNameChars ||
        row.lastUsedText.size() > kRecentDateChars || list.RowText(i).size() > 2047)
      std::abort();
  }
  const std::vector<uint8_t> bytes = list.Bytes();
  if (bytes.size() != kRecentHeaderSize + list.Count() * kRecentEntrySize)
    std::abort();
  const std::vector<RecentProjectEntry> back = ReadRecentProjectEntries(bytes.data(), bytes.size());
  if (back.size() != list.Count())
    std::abort();
  for (size_t i = 0; i < back.size(); ++i)
    if (back[i].path != list.Row(i).path || back[i].lastUsed != list.Row(i).lastUsed)
      std::abort();
  return 0;
}
