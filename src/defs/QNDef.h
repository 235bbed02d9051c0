// QNDef: the base of every definition of the project tree (controller, comm,
// device, function block), with the definition levels that addresses use.
#pragma once

#include "base/PooledObject.h"

#include <cstdint>

class pStreamW;
class pStreamReader;

/// Definition levels: the level a Cord reaches and each definition's GetDefType.
enum DefLevel : int32_t {
  kDefNone = 0,
  kDefController = 1,
  kDefComm = 2,
  kDefDevice = 3,
  kDefBlock = 4,
};

// Definitions come and go by the hundred thousand when a project loads or
// closes: they are allocated from pools.
class QNDef : public PooledObject {
public:
  static constexpr uint32_t kRecordType = 3000;
  static constexpr uint32_t kRecordVersion = 101;
  static constexpr int kNameSize = 256;

  /// An empty name and the given built-in flag (1 for what the system
  /// creates with a controller, 0 for what the user creates).
  explicit QNDef(uint8_t flag = 0);
  /// Reads record 3000 as the parent's next nested record. A missing or
  /// short record leaves the empty name and flag 0; a watched parent reports
  /// a record of another type as damage.
  explicit QNDef(pStreamReader &parent);
  virtual ~QNDef() = default;

  virtual const char *GetName() const { return name_; }
  /// Copies at most 255 characters (null gives "").
  virtual void SetName(const char *name);
  virtual int32_t GetDefType() const = 0;

  uint8_t GetFlag() const { return flag_; }
  void SetFlag(uint8_t flag) { flag_ = flag; }

  /// Writes record 3000 version 101 nested in the parent: the name as a text
  /// record, then the flag byte. Every definition writes it just before its
  /// own record, as a sibling.
  void Write(pStreamW &parent) const;

protected:
  QNDef(const QNDef &) = default;
  QNDef &operator=(const QNDef &) = default;

  /// The definition's own 256-character name, whatever GetName answers.
  const char *DefName() const { return name_; }

private:
  uint8_t flag_ = 0;
  char name_[kNameSize] = {};
};
