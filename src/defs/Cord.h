// Cord: the address of a definition in the project tree (controller, comm,
// device address, block) with the change stamps of the nodes on its path,
// its stored form (record 3004) and its two text forms.
#pragma once

#include "defs/DefStamps.h"
#include "defs/QNDef.h"

#include <cstdint>
#include <vector>

class pStreamW;
class pStreamReader;

class Cord {
public:
  static constexpr uint32_t kRecordType = 3004;
  static constexpr uint32_t kRecordVersion = 102;
  static constexpr int32_t kBodySize = 204;
  static constexpr int kNameSize = 48;
  static constexpr int kTextSize = 124;

  /// Level 0, block index and device address -1, empty names, clear stamps.
  Cord() = default;

  /// Resets the level, block index, device address and stamps, then fills
  /// from the left: the controller (level 1), the comm (2), the device address
  /// (3), the block name (4). A null controller or comm, an address of 0 or a
  /// null block name ends the filling.
  void Set(const char *controller, const char *comm, int32_t deviceAddress, const char *blockName);
  /// A level-1 address.
  void SetController(const char *name);
  /// A level-1 address carrying the controller's stamps.
  void SetController(const char *name, const DefStamps &controllerStamps);
  /// A copy of source with the level replaced.
  static Cord Truncate(const Cord &source, int32_t level);
  /// The address one level up; an address of level 0 or below gives an empty Cord.
  Cord Parent() const;

  /// An address from the fields of a point path: level and names are taken
  /// (cut to 47 characters), the device address is the decimal value of the
  /// device text, and the second half of the device stamps is all ones.
  static Cord FromPointPath(int32_t level, const char *controller, const char *comm, const char *device,
                            const char *point);

  bool IsEmpty() const { return level_ == 0; }
  /// Same level and, up to it, the same controller and comm names, device
  /// address and block name (case-sensitive); block index and stamps are
  /// not compared.
  bool Equals(const Cord &other) const;
  bool NotEquals(const Cord &other) const { return !Equals(other); }

  /// The display form up to level, built in the address's text cache:
  /// controller, ".comm", ".DevAddr(%d)", ".Blk(%d)" (index above 0) or
  /// ".Blk(%s)", cut to 123 characters. Level 0 or below gives ""; a level
  /// above 4 returns the cache as it is. Valid until the next call.
  const char *Text(int32_t level) const;
  const char *ToText() const { return Text(level_); }
  /// The point-name form of a block address from firstLevel (1 to 4) on:
  /// "controller." "comm." "Dev(%d)." "block", with the controller's name in
  /// place of a comm named exactly "InternalComm". Empty below level 4 or for
  /// a first level outside 1 to 4. Returns buffer.
  char *PathText(char *buffer, int size, int32_t firstLevel) const;

  /// Record 3004 version 102 nested in the parent (204-byte body).
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record (a watched parent reports one of
  /// another type as damage): the stamps are cleared first; a record before
  /// version 102 has no block name, which then keeps its value. Names are cut
  /// to end inside their 48 bytes.
  void Read(pStreamReader &parent);

  int32_t GetLevel() const { return level_; }
  void SetLevel(int32_t level) { level_ = level; }
  const char *GetControllerName() const { return controller_; }
  const char *GetCommName() const { return comm_; }
  int32_t GetDevAddr() const { return deviceAddress_; }
  const char *GetBlockName() const { return blockName_; }
  int32_t GetBlockIndex() const { return blockIndex_; }
  /// Each cuts the name to 47 characters; the level is not changed.
  void SetControllerName(const char *name);
  void SetCommName(const char *name);
  void SetBlockName(const char *name);
  void SetDevAddr(int32_t address) { deviceAddress_ = address; }
  void SetBlockIndex(int32_t index) { blockIndex_ = index; }

  DefStamps &DeviceStamps() { return deviceStamps_; }
  DefStamps &CommStamps() { return commStamps_; }
  DefStamps &ControllerStamps() { return controllerStamps_; }
  const DefStamps &DeviceStamps() const { return deviceStamps_; }
  const DefStamps &CommStamps() const { return commStamps_; }
  const DefStamps &ControllerStamps() const { return controllerStamps_; }

private:
  void ClearStamps();

  mutable char text_[kTextSize] = {};
  int32_t level_ = 0;
  char blockName_[kNameSize] = {};
  int32_t blockIndex_ = -1;
  int32_t deviceAddress_ = -1;
  char comm_[kNameSize] = {};
  char controller_[kNameSize] = {};
  DefStamps deviceStamps_;
  DefStamps commStamps_;
  DefStamps controllerStamps_;
};

/// Addresses are kept in contiguous arrays of values.
using CordList = std::vector<Cord>;

/// The level nearest the controller at which the two paths differ, or the
/// smaller of their levels when they differ only at the last step or not at
/// all. Levels outside 0 to 4 count as the nearest of them.
int32_t CommonLevel(const Cord &a, const Cord &b);
/// 4 for an empty list or one address, else the smallest CommonLevel of the
/// first address with each other one.
int32_t CommonCordLevel(const CordList &list);

/// Appends text to buffer within size bytes, always terminated; a null text
/// appends nothing.
char *StrAppend(char *buffer, const char *text, int size);
/// The length of text, 0 for null.
int SafeStrLen(const char *text);
