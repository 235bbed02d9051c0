#include "project/CordIndex.h"

#include "blocks/FncBlkDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "defs/Cord.h"
#include "project/DeviceDef.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <unordered_set>

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr int32_t kAllBlockKinds = 63;

std::atomic<uint32_t> listChanges{0};

// The eight bytes with ASCII capitals made small, as block names compare.
uint64_t FoldWord(uint64_t w) {
  const uint64_t low = w & (0x7F * kOnes);
  const uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
  const uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;
  const uint64_t capital = atLeastA & ~pastZ & ~w & (0x80 * kOnes);
  return w | (capital >> 2);
}

uint64_t Mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * kMultiplier;
  return h ^ (h >> 32);
}

// A text eight bytes at a time, then its length, so that "ab"+"c" differs
// from "a"+"bc"; block names fold ASCII letter case as their look-up does.
uint64_t HashText(uint64_t h, const char *text, bool foldCase) {
  if (!text)
    text = "";
  const size_t length = std::strlen(text);
  size_t n = length;
  for (; n >= 8; n -= 8, text += 8) {
    uint64_t w;
    std::memcpy(&w, text, 8);
    h = Mix(h, foldCase ? FoldWord(w) : w);
  }
  uint64_t w = 0;
  std::memcpy(&w, text, n);
  h = Mix(h, foldCase ? FoldWord(w) : w);
  return Mix(h, length);
}

uint64_t HashKey(int32_t level, const char *controller, const char *comm, int32_t address, const char *block) {
  uint64_t h = Mix(0xcbf29ce484222325ULL, static_cast<uint64_t>(level));
  h = HashText(h, controller, false);
  if (level >= kDefComm)
    h = HashText(h, comm, false);
  if (level >= kDefDevice)
    h = Mix(h, static_cast<uint32_t>(address));
  if (level >= kDefBlock)
    h = HashText(h, block, true);
  // Spreads the high bits into the low ones that pick the slot.
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

// Entries a controller's tree can make: itself, its comms, devices and blocks.
size_t CountEntries(ControllerDef &controller) {
  size_t n = 1;
  for (int32_t m = 0; m < controller.CommCount(); ++m)
    if (CommDef *comm = controller.GetComm(m)) {
      n += 1;
      for (int32_t d = 0; d < comm->DeviceCount(); ++d)
        if (DeviceDef *device = comm->GetDevice(d))
          n += 1 + static_cast<size_t>(device->BlockCount(kAllBlockKinds));
    }
  return n;
}

} // namespace

void NoteDefListChange() { listChanges.fetch_add(1, std::memory_order_relaxed); }

void CordIndex::Insert(uint64_t hash, void *def) {
  const size_t mask = slots_.size() - 1;
  // Linear probing without removal keeps the slots of one key in insertion
  // order, so the first of equal names is found first.
  for (size_t i = hash & mask;; i = (i + 1) & mask)
    if (!slots_[i].def) {
      slots_[i] = {hash, def};
      return;
    }
}

void CordIndex::AddController(ControllerDef &controller) {
  const char *name = controller.GetName();
  Insert(HashKey(kDefController, name, nullptr, 0, nullptr), &controller);
  std::vector<std::string> comms;
  for (int32_t m = 0; m < controller.CommCount(); ++m) {
    CommDef *comm = controller.GetComm(m);
    // A later comm of a taken name cannot be addressed, nor can anything in it.
    if (!comm || std::find(comms.begin(), comms.end(), comm->GetName()) != comms.end())
      continue;
    comms.emplace_back(comm->GetName());
    Insert(HashKey(kDefComm, name, comm->GetName(), 0, nullptr), comm);
    std::unordered_set<int32_t> addresses;
    for (int32_t d = 0; d < comm->DeviceCount(); ++d) {
      DeviceDef *device = comm->GetDevice(d);
      if (!device || !addresses.insert(device->GetAddress()).second)
        continue;
      Insert(HashKey(kDefDevice, name, comm->GetName(), device->GetAddress(), nullptr), device);
      const int32_t blocks = device->BlockCount(kAllBlockKinds);
      for (int32_t b = 0; b < blocks; ++b)
        if (const RefHolder<FncBlkDef> block = device->GetBlock(b))
          Insert(HashKey(kDefBlock, name, comm->GetName(), device->GetAddress(), block->Name.Text()), block.get());
    }
  }
}

void CordIndex::Build(const std::vector<RefHolder<ControllerDef>> &controllers) {
  builtAt_ = listChanges.load(std::memory_order_relaxed);
  // Room for every entry (carried controllers' included) at most half full:
  // short probes, and a probe always ends at a free slot.
  size_t entries = 0;
  for (const auto &controller : controllers) {
    entries += CountEntries(*controller);
    for (int32_t m = 0; m < controller->CommCount(); ++m)
      if (CommDef *comm = controller->GetComm(m))
        for (int32_t d = 0; d < comm->DeviceCount(); ++d)
          if (DeviceDef *device = comm->GetDevice(d); device && device->GetOwnerController())
            entries += CountEntries(*device->GetOwnerController());
  }
  size_t size = 16;
  while (size < 2 * entries)
    size *= 2;
  slots_.assign(size, Slot());

  std::unordered_set<std::string> taken;
  for (const auto &controller : controllers)
    if (taken.insert(controller->GetName()).second)
      AddController(*controller);
  for (const auto &controller : controllers)
    for (int32_t m = 0; m < controller->CommCount(); ++m) {
      CommDef *comm = controller->GetComm(m);
      for (int32_t d = 0; comm && d < comm->DeviceCount(); ++d) {
        DeviceDef *device = comm->GetDevice(d);
        ControllerDef *carried = device ? device->GetOwnerController() : nullptr;
        if (carried && taken.insert(carried->GetName()).second)
          AddController(*carried);
      }
    }
  stale_ = false;
}

void *CordIndex::Find(const Cord &cord, int32_t level, const std::vector<RefHolder<ControllerDef>> &controllers) {
  if (stale_ || builtAt_ != listChanges.load(std::memory_order_relaxed))
    Build(controllers);
  const uint64_t hash =
      HashKey(level, cord.GetControllerName(), cord.GetCommName(), cord.GetDevAddr(), cord.GetBlockName());
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i].def; i = (i + 1) & mask)
    if (slots_[i].hash == hash)
      return slots_[i].def;
  return nullptr;
}

// Each answers the definition when the index holds it under its current
// name; known is false when the caller has to walk the tree.

ControllerDef *CordIndex::Controller(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers,
                                     bool &known) {
  auto *def = static_cast<ControllerDef *>(Find(cord, kDefController, controllers));
  known = def && std::strcmp(def->GetName(), cord.GetControllerName()) == 0;
  return known ? def : nullptr;
}

CommDef *CordIndex::Comm(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers, bool &known) {
  auto *def = static_cast<CommDef *>(Find(cord, kDefComm, controllers));
  known = def && std::strcmp(def->GetName(), cord.GetCommName()) == 0;
  return known ? def : nullptr;
}

DeviceDef *CordIndex::Device(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers,
                             bool &known) {
  auto *def = static_cast<DeviceDef *>(Find(cord, kDefDevice, controllers));
  known = def && def->GetAddress() == cord.GetDevAddr();
  return known ? def : nullptr;
}

FncBlkDef *CordIndex::Block(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers,
                            bool &known) {
  auto *def = static_cast<FncBlkDef *>(Find(cord, kDefBlock, controllers));
  known = def && def->Name.Equals(cord.GetBlockName());
  return known ? def : nullptr;
}
