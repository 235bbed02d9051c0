// CompactProgBase: what the PIC18 and Revod image builders share. Both
// address blocks by one-byte indexes (255 names no block), encode block
// inputs the same way, hand out data-area storage from running totals, keep
// an input table of physical inputs, and learn where another device of the
// comm keeps a value by building that device's image with the address-only
// flag.
#pragma once

#include "compiler/BlockEncoding.h"
#include "compiler/RecordFields.h"
#include "compiler/qnHwProg.h"
#include "project/DeviceDef.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class DisplayParmList;
class FncBlkDef;

/// Where another device keeps a value: {page, byte, mask}.
struct RemoteDataLocation {
  uint8_t page = 0;
  uint8_t byte = 0;
  uint8_t mask = 0;
};
/// The location of block index in the device built by program, from its
/// BlockInfo: a digital block on page 5 by bit, an analog one below data
/// index 28 on page 5 behind the digital bytes, from 28 to 123 on pages 70
/// on; {0, 0, 0} for no program, no such block or a higher index.
RemoteDataLocation RemoteDataLocationOf(qnHwProg *program, int32_t blockIndex);

/// A display header setting: its value, 0 when not enabled or blank.
uint16_t DisplayHeaderSetting(uint8_t enabled, int32_t value);

class CompactProgBase : public qnHwProgBase, protected RecordFields {
public:
  static constexpr int32_t kNoBlock = 255;
  static constexpr int32_t kMaxInputs = 42;
  static constexpr int32_t kInputRowSize = 2;

  ~CompactProgBase() override;
  /// The same family's builder for another device of the comm, built with an
  /// empty project name and the address-only flag.
  virtual qnHwProg *CloneForDevice(DeviceDef *device) const = 0;
  /// The second data area (snapshot sample storage) handed out.
  int32_t SecondDataSize() const { return secondData_; }
  bool AddressOnly() const { return addressOnly_; }

protected:
  /// stateBytes: the width of state storage fields (Revod 1, PIC18 2).
  CompactProgBase(DeviceDef *device, int32_t capacity, int32_t imageVersion, int32_t programVersion,
                  bool addressOnly, int32_t stateBytes);

  // Counters hand out storage in order and return the offset before the
  // increase.
  int32_t NextAnalog() { return analogCount_++; }
  int32_t NextDigital() { return digitalCount_++; }
  int32_t NextData(int32_t bytes);
  int32_t NextSecondData(int64_t bytes);
  /// Registers a physical input; beyond 42 the image is marked overflowed.
  void AddInput(uint8_t port, int32_t blockIndex);

  /// Index of the device's block of that name (letter case aside), or 255.
  uint8_t BlockIndexOf(const char *name) const;
  /// A clone of the device of the comm (made once per build), or null.
  qnHwProg *CloneOf(DeviceDef *other);
  /// The text with the site variables substituted (a remote reference's).
  static std::string SiteText(const char *text);
  /// Calls fn(address, device, point) for each polled name reference of the
  /// SCAN blocks that names a device of the comm (address not 0, comm and
  /// point not blank), the point with the site variables substituted.
  void ForEachPolledPoint(const std::function<void(int32_t, DeviceDef &, const std::string &)> &fn);

  // RecordFields: one-byte block indexes (255 names none) and state
  // storage of stateBytes.
  ProgImage &RecordImage() override { return image_; }
  int32_t BlockRefSize() const override { return 1; }
  int32_t StateRefSize() const override { return stateBytes_; }
  void PutBlockRef(int64_t at, const char *name) override;
  void PutState(int64_t at, int32_t bytes) override;

  /// The channels whose records both families lay out alike.
  enum class IoKind { kAO, kDI, kDO };
  /// The port byte of the block's channel on the device's model (0 for a
  /// channel the model's map does not list).
  virtual uint8_t IoPort(IoKind kind, int32_t channel, const FncBlkDef &block) const = 0;
  /// The 5-byte source of a remote value (RAV and RDV).
  virtual void PutRemoteSource(int64_t at, FncBlkDef &block) = 0;

  /// The records of the block at index that both families lay out alike:
  /// those of every family (EncodeCommonRecord) and AO, DI, DO, RAV, RDV,
  /// PIR, WV and SNP; returns the record's length, or -1 for any other type.
  int32_t EncodeSharedRecord(int64_t at, FncBlkDef &block, int32_t index);
  /// The info section's shared part at info (program id from the device's
  /// stamps) and the password field at password, unset (0xFF).
  void WriteCompactInfo(const char *projectName, int32_t info, int32_t password);
  /// The start of a block row: format, type, data index, the register - 1
  /// (0xFFFF for none) and the record's offset in the code area.
  void PutBlockRowStart(int64_t row, uint8_t format, const FncBlkDef &block, int32_t dataIndex,
                        int64_t recordOffset);
  /// The display header's four settings at at ("Blank Display after",
  /// "Backlight off after", "Rotate Display every", "Return to default
  /// after"), leaving the row count at at + 2 to the caller.
  void PutDisplaySettings(int64_t at, const DisplayParmList &list);
  /// The input table at at (2-byte rows of port and block, at most 42): its
  /// row count at countAt and its place in the header; returns its end.
  int32_t WriteInputTable(int32_t at, int32_t countAt, ProgHeader29 &header);
  /// The listing of both families: dumps of the info section's fields, each
  /// block row with its decoded columns, and the input table.
  void PrintCompactListing(FILE *file, int32_t info, int32_t blockTable, int32_t rowSize) const;

  int32_t blockCount_ = 0;
  int32_t scratchWords_ = 0;
  int32_t secondData_ = 0;
  bool addressOnly_ = false;
  int32_t stateBytes_ = 1;
  DeviceNameRefSet nameRefs_;
  DeviceRegisterRefSet registerRefs_;
  std::vector<std::pair<uint8_t, uint8_t>> inputs_;

private:
  std::unordered_map<std::string, int32_t> blockIndexes_;
  std::map<DeviceDef *, std::unique_ptr<qnHwProg>> clones_;
};
