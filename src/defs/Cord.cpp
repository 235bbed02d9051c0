/*
 * Implements the tree address: filling it level by level, comparing two paths, rendering them as
 * text and storing them as a nested record. The level decides how many of the name and address
 * fields count, so fields beyond it may hold old values that comparison ignores. Text builds its
 * result in a cache inside the object, so a later call overwrites an earlier result, even on a
 * const address.
 */
#include "defs/Cord.h"

#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char kInternalComm[] = "InternalComm";

// Names are kept zero-padded, so the stored record carries no stale bytes.
void SetRawName(char (&field)[Cord::kNameSize], const char *name) {
  std::memset(field, 0, sizeof field);
  SafeStrCopy(field, name, Cord::kNameSize);
}

// The last byte is forced to zero because the stored 48 bytes need not contain a terminator.
void ReadRawName(pStreamReader &record, char (&field)[Cord::kNameSize]) {
  if (record.Read(field, Cord::kNameSize))
    field[Cord::kNameSize - 1] = 0;
}

int32_t ValidLevel(int32_t level) { return std::clamp(level, 0, 4); }

} // namespace

char *StrAppend(char *buffer, const char *text, int size) { return AppendText(buffer, text, size); }

int SafeStrLen(const char *text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

// ---------------------------------------------------------------- building

void Cord::ClearStamps() {
  deviceStamps_.Clear();
  commStamps_.Clear();
  controllerStamps_.Clear();
}

void Cord::SetControllerName(const char *name) { SetRawName(controller_, name); }
void Cord::SetCommName(const char *name) { SetRawName(comm_, name); }
void Cord::SetBlockName(const char *name) { SetRawName(blockName_, name); }

// Each part raises the level just after it is stored, so the level matches what was filled. Names
// past the stopping point keep their former text. An address of 0 stops at level 2 and leaves the
// device address at -1.
void Cord::Set(const char *controller, const char *comm, int32_t deviceAddress, const char *blockName) {
  level_ = 0;
  blockIndex_ = -1;
  deviceAddress_ = -1;
  ClearStamps();
  if (!controller)
    return;
  SetControllerName(controller);
  level_ = 1;
  if (!comm)
    return;
  SetCommName(comm);
  level_ = 2;
  if (deviceAddress == 0)
    return;
  deviceAddress_ = deviceAddress;
  level_ = 3;
  if (!blockName)
    return;
  SetBlockName(blockName);
  blockIndex_ = -1;
  level_ = 4;
}

// A null name becomes an empty one, so the result is still level 1; passing null on to Set would
// give level 0.
void Cord::SetController(const char *name) { Set(name ? name : "", nullptr, 0, nullptr); }

void Cord::SetController(const char *name, const DefStamps &controllerStamps) {
  // This must come first, because Set clears the stamps.
  SetController(name);
  controllerStamps_ = controllerStamps;
}

// Names, device address and stamps past the new level stay in the copy; they merely stop counting
// in Equals.
Cord Cord::Truncate(const Cord &source, int32_t level) {
  Cord c = source;
  c.level_ = level;
  return c;
}

Cord Cord::Parent() const {
  if (level_ <= 0)
    return Cord();
  return Truncate(*this, level_ - 1);
}

// The level is taken as given, not derived from which texts are present. A null device gives
// address 0, and the block index stays -1, so Text shows the block by name.
Cord Cord::FromPointPath(int32_t level, const char *controller, const char *comm, const char *device,
                         const char *point) {
  Cord c;
  c.level_ = level;
  c.SetControllerName(controller);
  c.SetCommName(comm);
  c.SetBlockName(point);
  int address = 0;
  if (device)
    ParseInt(address, device, 0, 10);
  c.deviceAddress_ = address;
  c.deviceStamps_.SetSecond(-1);
  return c;
}

// ---------------------------------------------------------------- comparing

bool Cord::Equals(const Cord &other) const {
  // The raw levels must match before clamping, so levels 4 and 5 differ although both would
  // compare four parts.
  if (level_ != other.level_)
    return false;
  const int32_t level = ValidLevel(level_);
  if (level >= 1 && std::strcmp(controller_, other.controller_) != 0)
    return false;
  if (level >= 2 && std::strcmp(comm_, other.comm_) != 0)
    return false;
  if (level >= 3 && deviceAddress_ != other.deviceAddress_)
    return false;
  if (level >= 4 && std::strcmp(blockName_, other.blockName_) != 0)
    return false;
  return true;
}

int32_t CommonLevel(const Cord &a, const Cord &b) {
  const int32_t level = std::min(ValidLevel(a.GetLevel()), ValidLevel(b.GetLevel()));
  int32_t result = level;
  // Walks toward the controller without stopping, so the last difference found, the one nearest
  // the root, wins. For two level-4 paths that differ only in the comm, levels 3 and 2 differ and
  // 1 matches, giving 2. If only the block differs, no shorter path does and the result stays 4.
  for (int32_t up = level - 1; up >= 1; --up)
    if (Cord::Truncate(a, up).NotEquals(Cord::Truncate(b, up)))
      result = up;
  return result;
}

// Comparing against the first address alone is enough to find where the paths begin to part. A
// single address gives 4 whatever its own level.
int32_t CommonCordLevel(const CordList &list) {
  int32_t result = 4;
  for (size_t i = 1; i < list.size(); ++i)
    result = std::min(result, CommonLevel(list[0], list[i]));
  return result;
}

// ---------------------------------------------------------------- texts

const char *Cord::Text(int32_t level) const {
  if (level > 4)
    return text_;
  text_[0] = 0;
  if (level <= 0)
    return text_;
  StrAppend(text_, controller_, kTextSize);
  // A name has at most 47 characters, so 16 extra bytes leave room for the wrapping such as
  // ".Blk(" and ")".
  char part[kNameSize + 16];
  if (level >= 2) {
    FormatText(part, sizeof part, ".%s", comm_);
    StrAppend(text_, part, kTextSize);
  }
  if (level >= 3) {
    FormatText(part, sizeof part, ".DevAddr(%d)", deviceAddress_);
    StrAppend(text_, part, kTextSize);
  }
  if (level >= 4) {
    // Index 0 is treated like -1 here: both fall back to the block name.
    if (blockIndex_ > 0)
      FormatText(part, sizeof part, ".Blk(%d)", blockIndex_);
    else
      FormatText(part, sizeof part, ".Blk(%s)", blockName_);
    StrAppend(text_, part, kTextSize);
  }
  return text_;
}

char *Cord::PathText(char *buffer, int size, int32_t firstLevel) const {
  if (!buffer || size < 1)
    return buffer;
  buffer[0] = 0;
  if (level_ < 4 || firstLevel < 1 || firstLevel > 4)
    return buffer;
  char part[kNameSize + 16];
  for (int32_t level = firstLevel; level <= 4; ++level) {
    switch (level) {
    case 1:
      FormatText(part, sizeof part, "%s.", controller_);
      break;
    case 2:
      // For controller "Main", comm "InternalComm", device 5 and block "Temp", starting at level 2
      // gives "Main.Dev(5).Temp"; starting at level 1 gives "Main.Main.Dev(5).Temp".
      FormatText(part, sizeof part, "%s.", std::strcmp(comm_, kInternalComm) == 0 ? controller_ : comm_);
      break;
    case 3:
      FormatText(part, sizeof part, "Dev(%d).", deviceAddress_);
      break;
    default:
      FormatText(part, sizeof part, "%s", blockName_);
      break;
    }
    StrAppend(buffer, part, size);
  }
  return buffer;
}

// ---------------------------------------------------------------- record

void Cord::Write(pStreamW &parent) const {
  // The field order is the stored format and must match Read. The body adds up to three 4-byte
  // integers, three 48-byte names and six 8-byte stamps: 12 + 144 + 48 = 204.
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  record.PutInt32(level_);
  record.Write(blockName_, kNameSize);
  record.PutInt32(blockIndex_);
  record.PutInt32(deviceAddress_);
  record.Write(comm_, kNameSize);
  record.Write(controller_, kNameSize);
  record.PutInt64(deviceStamps_.First());
  record.PutInt64(deviceStamps_.Second());
  record.PutInt64(commStamps_.First());
  record.PutInt64(commStamps_.Second());
  // The controller stamps go second half first, unlike the two pairs before them; Read takes them
  // back in the same order.
  record.PutInt64(controllerStamps_.Second());
  record.PutInt64(controllerStamps_.First());
}

void Cord::Read(pStreamReader &parent) {
  ClearStamps();
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  record.GetInt32(&level_);
  // Older records go straight from the level to the block index, so reading a name here would
  // consume the fields that follow.
  if (static_cast<int32_t>(record.Version()) >= 102)
    ReadRawName(record, blockName_);
  record.GetInt32(&blockIndex_);
  record.GetInt32(&deviceAddress_);
  ReadRawName(record, comm_);
  ReadRawName(record, controller_);
  // Each stamp is set only after a successful read, so a record that ends early leaves the rest
  // cleared.
  int64_t v = 0;
  if (record.GetInt64(&v))
    deviceStamps_.SetFirst(v);
  if (record.GetInt64(&v))
    deviceStamps_.SetSecond(v);
  if (record.GetInt64(&v))
    commStamps_.SetFirst(v);
  if (record.GetInt64(&v))
    commStamps_.SetSecond(v);
  if (record.GetInt64(&v))
    controllerStamps_.SetSecond(v);
  if (record.GetInt64(&v))
    controllerStamps_.SetFirst(v);
}
