/*
 * Keeps names in order of arrival across blocks of growing size. Add searches first, so an index
 * stands for one spelling regardless of case and stays valid, as nothing is removed.
 */
#include "base/SymTable.h"

#include <cstring>
#include <strings.h>

const char *SymTable::Name(int32_t index) const {
  if (index < 0 || index >= count_)
    return nullptr;
  size_t at = static_cast<size_t>(index);
  for (const Block &block : blocks_) {
    if (at < block.names.size())
      return block.names[at].get();
    // Turns the index into one relative to the next block: 100 becomes 68 after the block of 32,
    // then 4 after the block of 64, the fifth name of the third block.
    at -= block.names.size();
  }
  return nullptr;
}

int32_t SymTable::Find(const char *name) const {
  const char *wanted = name ? name : "";
  int32_t index = 0;
  for (const Block &block : blocks_)
    for (const auto &entry : block.names) {
      if (strcasecmp(entry.get(), wanted) == 0)
        return index;
      ++index;
    }
  return -1;
}

int32_t SymTable::Add(const char *name) {
  int32_t found = Find(name);
  if (found >= 0)
    return found;
  if (blocks_.empty() || blocks_.back().names.size() == blocks_.back().capacity) {
    Block block;
    block.capacity = blocks_.empty() ? 32 : blocks_.back().capacity * 2;
    block.names.reserve(block.capacity);
    blocks_.push_back(std::move(block));
  }
  const char *text = name ? name : "";
  const size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new char[length + 1]);
  // The extra byte copies the terminator too.
  std::memcpy(copy.get(), text, length + 1);
  blocks_.back().names.push_back(std::move(copy));
  return count_++;
}

SymTable *CreateSerialPortList() {
  auto *table = new SymTable;
  for (const char *port : {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"})
    table->Add(port);
  return table;
}
