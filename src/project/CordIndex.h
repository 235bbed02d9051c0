// CordIndex: the project's controllers, comms, devices and blocks by
// address, each found in constant time.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <vector>

class CommDef;
class ControllerDef;
class Cord;
class DeviceDef;
class FncBlkDef;

/// Counts the changes of a definition list that reach no owner callback
/// (replacing or syncing comms and devices, a device taking another carried
/// controller, carried controllers released): every index of definitions
/// rebuilds after one.
void NoteDefListChange();

/// An index over a controller list and the controllers their devices carry,
/// built on the first look-up after it went stale. Its owner marks it stale
/// on every change of the tree it makes or learns of; changes that reach no
/// owner are counted by NoteDefListChange. A found definition is checked
/// for its own name (or address) before it is answered, so a rename the
/// index was not told of makes the look-up miss and the caller walk the
/// tree. Look-ups answer as that walk does: the first controller of a name
/// (the listed ones before those devices carry), then the first comm of a
/// name, the first device of an address, the first block of a name (letter
/// case aside).
class CordIndex {
public:
  void MarkStale() { stale_ = true; }
  ControllerDef *Controller(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers, bool &known);
  CommDef *Comm(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers, bool &known);
  DeviceDef *Device(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers, bool &known);
  FncBlkDef *Block(const Cord &cord, const std::vector<RefHolder<ControllerDef>> &controllers, bool &known);

private:
  struct Slot {
    uint64_t hash = 0;   // of the key, the level included
    void *def = nullptr; // the definition of the key's level; null for a free slot
  };

  /// The definition at the Cord taken to level, when the index holds it.
  void *Find(const Cord &cord, int32_t level, const std::vector<RefHolder<ControllerDef>> &controllers);
  void Build(const std::vector<RefHolder<ControllerDef>> &controllers);
  void AddController(ControllerDef &controller);
  void Insert(uint64_t hash, void *def);

  std::vector<Slot> slots_;
  uint32_t builtAt_ = 0; // the list-change count the index was built at
  bool stale_ = true;
};
