// DevSimRT: a simulated device. It holds one simulation object per function
// block of its definition (CreateSimBlk) and runs them, pass after pass, over
// one value array; it answers value, manual-override, register and
// non-volatile operations from that array, keeps its non-volatile values in
// a record file of its own and hands every pass to the history recorder as
// if it had been scanned.
//
// The value array holds the block values, then the manual flags (1.0 manual,
// 0.0 automatic); every entry starts at -1e37.
//
// A device has no lock: its owner (a simulated comm, the internal comm)
// serialises the calls.
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "defs/DefStamps.h"

#include <cstdint>
#include <string>
#include <vector>

class DeviceDef;
class RTdata;

/// The kept value of a block of a simulated device, by the block's identity
/// (its definition's BlockId, which a rename, a move and the copies sent to
/// the device keep, and a placed or pasted block has anew).
struct SimKeptNV {
  uint32_t blockId = 0;
  std::string name;
  float value = 0.0f;
};

class DevSimRT {
public:
  /// Definitions with more blocks are refused: every operation answers
  /// 101016 "Device out of sync" and no pass runs.
  static constexpr int32_t kMaxBlocks = 512;
  /// The periodic save check comes once per this many passes plus 2.
  static constexpr int32_t kNVCheckPasses = 7200;

  virtual ~DevSimRT() = default;

  /// Adds nothing.
  virtual void CollectInfo(std::vector<Cord> &cords) = 0;
  /// One pass over the blocks (nothing while the device is off); setClock
  /// stamps the values with now.
  virtual void Run(bool setClock) = 0;
  virtual StatusResult SetBlkAutoManV(const Cord &block, bool manual) = 0;
  /// count = the number of blocks; one byte per block, 1 in manual.
  virtual StatusResult GetBlkAutoManV(const Cord &device, int32_t &count, std::vector<uint8_t> &flags) = 0;
  /// The block by name (device stamp all ones, or block index -1) or by
  /// index (device stamp checked; 101016 "Device out of sync").
  virtual StatusResult GetV(const Cord &block, float &value, FILETIME &time) = 0;
  /// The same lookup; the block's SetNV, then its SetValue.
  virtual StatusResult SetV(const Cord &block, float value) = 0;
  /// Register access by number: an Int16 block scaled by its decimals, a
  /// Float32 block as low half (its register) and high half (the next).
  /// 101005 "No block with Reg No.(%d) found" without such a block.
  virtual StatusResult GetRegV(int32_t reg, uint16_t &value) = 0;
  /// A Float32 value is written low half first; the high half completes it.
  virtual StatusResult SetRegV(int32_t reg, uint16_t value) = 0;
  /// Writes the non-volatile file when something changed since the last
  /// save. Each value goes with its block's identity; the values the file
  /// holds for blocks this program does not have stay, for a program of the
  /// device that still has them (one the user discards changes back to).
  virtual StatusResult SaveNV() = 0;
  /// The same for the project saved: the values of blocks this program does
  /// not have go from the file (written even when nothing else changed), so
  /// that a block deleted, sent and saved takes its value with it.
  virtual StatusResult SaveNVDroppingOthers() { return SaveNV(); }
  /// Deletes the file, clears the kept values and marks the device changed.
  virtual StatusResult ClearNV() = 0;
  /// The kept values of the blocks that keep one.
  virtual std::vector<SimKeptNV> KeptNVs() { return {}; }
  /// The device made anew for a changed program of the same device takes
  /// the values its predecessor kept, each by the block it belongs to,
  /// whatever its name or place now; a block the predecessor did not have
  /// keeps what it loaded.
  virtual void TakeKeptNVs(const std::vector<SimKeptNV> &) {}
  /// Whether kept values changed since the last save, and when that save (or
  /// the load) was.
  virtual StatusResult DirtyNV(uint8_t &dirty, FILETIME &saved) = 0;
  /// The index of the first block of that name (case-sensitive); -1 when none.
  virtual int32_t FindBlock(const char *blockName) = 0;
  /// 12 ms per block plus 50 ms.
  virtual int32_t GetScanTime() = 0;

  virtual int32_t GetAddress() const = 0;
  /// The device is simulated (its passes run).
  virtual bool IsScanOn() const = 0;
  virtual void SetScanOn(bool on) = 0;
  /// The ident code of the definition's model.
  virtual uint8_t GetIdentCode() const = 0;
  /// The definition's stamps at creation.
  virtual DefStamps GetDefStamps() const = 0;
  /// The name of the non-volatile record file.
  virtual std::string GetNVName() const = 0;
  /// The key of the device's values in its project's store (the definition's
  /// SimNVKey); empty for a device of no project, whose file goes by its
  /// controller, comm and address.
  virtual const std::string &GetNVKey() const = 0;
  /// The device's comm took a new name (commCord: the controller and the
  /// comm's new name). The device runs on with its values; its recorded
  /// history (and the values file of a device of no project) go under the new
  /// name, and nothing is written under the old one afterwards.
  virtual void Rename(const Cord &commCord) = 0;
};

/// A new simulated device for device of the comm commCord (its controller
/// and comm names), owned by the caller. data serves the blocks that reach
/// other devices; factor is kept without use. The non-volatile values are
/// loaded (each block takes the value kept for its BlockId; from a file of an
/// earlier version, which names no blocks' identities, the value kept under
/// its name) and the device is registered with the history recorder.
DevSimRT *CreateDevSimRT(DeviceDef &device, RTdata *data, const Cord &commCord, double factor);
