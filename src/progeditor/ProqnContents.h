// ProqnContents: the program editor model of one device. It wraps the
// device's blocks for the editor (kind, selection and mark bits, drawing
// order), derives the wires from the blocks' input links, keeps the live-value
// monitors in the device's "MONITOR_INFO" value, holds the last live values
// and manual-override flags read from the device, and runs the edit commands
// (add, move, reorder, cut, copy, paste, delete). It reaches the main window
// through theMainForm (absent while there is no main window) and the block
// clipboard through TheBlkPasteBuffer.
#pragma once

#include "defs/Cord.h"
#include "shell/ProgramPrint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class DeviceDef;
class FncBlkDef;
class GrItemFmt;

/// Block kinds, combined in kind masks.
enum ProqnBlockKind : int32_t {
  kProqnLogic = 1,
  kProqnInput = 2,
  kProqnOutput = 4,
  kProqnIo = kProqnInput | kProqnOutput,
};

/// Bits of a block's editor flags.
enum ProqnBlockFlag : int32_t {
  kProqnSelected = 1,
  kProqnMarked = 2,
};

/// Live data is kept for the positions 0 to 511.
inline constexpr int32_t kProqnLiveSize = 512;
/// A float that means no live value.
inline constexpr float kProqnNoValue = -1e37f;

/// One block of the model, wrapping its definition.
class ProqnBlock {
public:
  virtual ~ProqnBlock() = default;
  /// 1 logic, 2 physical input, 4 physical output.
  virtual int32_t Kind() = 0;
  virtual int32_t Type() = 0;
  virtual bool IsAnalog() = 0;
  virtual bool IsDigital() = 0;
  virtual const char *Name() = 0;
  virtual const char *Description() = 0;
  virtual uint8_t AllowsManual() = 0;
  /// The Modbus register, 0x80000002 when blank.
  virtual int32_t Register() = 0;
  /// The I/O channel of a physical input or output block, else 0.
  virtual int32_t Channel() = 0;
  virtual int32_t X() = 0;
  virtual int32_t Y() = 0;
  /// A new formatter of the block's value (units, decimals, range).
  virtual std::unique_ptr<GrItemFmt> MakeFormatter() = 0;
  virtual bool IsSelected() = 0;
  virtual bool IsMarked() = 0;
  /// The index of the block's definition in the device, found by name; -1
  /// when the device has none of that name.
  virtual int32_t Position() = 0;
  virtual uint8_t ManualState() = 0;
  virtual void SetManualState(uint8_t state) = 0;
};

/// One wire from a block to a block that reads it, or an output stub (no
/// reading block). Sides: 1 left, 2 right, 4 down, 8 up; offsets are the
/// fraction along the side.
struct ProqnConnection {
  ProqnBlock *from = nullptr;
  int32_t fromSide = 2;
  double fromOffset = 0.5;
  ProqnBlock *to = nullptr;
  int32_t toSide = 2;
  double toOffset = 0.0;
};

/// A live-value monitor on a wire: segment 1 a stub, 2 the segment leaving
/// the source, 3 the one entering the reading block; the offset is the
/// fraction along it, the flag shows the small bar graph.
struct MonitorRecord {
  const ProqnConnection *connection = nullptr;
  int32_t segment = 0;
  double offset = 0;
  uint8_t flag = 0;
  /// The same connection and segment.
  bool operator==(const MonitorRecord &o) const { return connection == o.connection && segment == o.segment; }
};

/// What the model asks of its owner (the program page): device writes.
class ContentsMgrParent {
public:
  virtual void SetBlockManual(Cord block, uint8_t flag) = 0;
  virtual void SetBlockValue(Cord block, float value) = 0;

protected:
  ~ContentsMgrParent() = default;
};

/// The model. Indexes are places in the block list (the drawing order).
/// Everything runs on the GUI thread except LivePositions, SetLiveValues and
/// SetManualFlags, which the live-value worker calls; those never touch the
/// device definition or the wires.
class ProqnContents : public ProgramPrintContents {
public:
  ~ProqnContents() override = default;
  virtual void SetPageWidth(int32_t width) = 0;
  virtual int32_t PageWidth() = 0;
  virtual void SetZoom(int32_t zoom) = 0;
  virtual int32_t Zoom() = 0;
  virtual int32_t MaxBlockY() = 0;
  virtual int32_t MaxBlockX() = 0;
  virtual int32_t MaxIoRow() = 0;
  virtual int32_t BlockCount() = 0;
  virtual ProqnBlock *Block(int32_t index) = 0;
  virtual void MoveBlock(int32_t index, int32_t x, int32_t y) = 0;
  /// The new block's index (the last), or -1 when the type makes no block.
  virtual int32_t AddBlock(int32_t type, int32_t x, int32_t y) = 0;
  virtual int32_t BringToFront(int32_t index) = 0;
  virtual void BringAllToFront(const std::vector<int32_t> &indexes) = 0;
  virtual void Select(int32_t index) = 0;
  virtual void Deselect(int32_t index) = 0;
  virtual void DeselectAll() = 0;
  virtual void Mark(int32_t index) = 0;
  virtual void Unmark(int32_t index) = 0;
  /// Ascending indexes of the blocks whose kind shares a bit with kindMask
  /// and whose flags hold every bit of flagMask.
  virtual std::vector<int32_t> ListBlocks(int32_t kindMask, int32_t flagMask) = 0;
  /// Worker side: each monitor's source position, then the extra position.
  virtual std::vector<int32_t> LivePositions() = 0;
  virtual void SetExtraPosition(int32_t position) = 0;
  virtual bool Cut() = 0;
  virtual void Copy() = 0;
  virtual bool DeleteSelected() = 0;
  virtual bool Paste() = 0;
  virtual int32_t ConnectionCount() = 0;
  virtual const ProqnConnection *Connection(int32_t index) = 0;
  virtual std::set<int32_t> ConnectionsFrom(ProqnBlock *block) = 0;
  virtual std::vector<MonitorRecord> Monitors() = 0;
  virtual void SaveMonitors() = 0;
  virtual void AddMonitor(const MonitorRecord &monitor) = 0;
  virtual void RemoveMonitor(const MonitorRecord &monitor) = 0;
  virtual void UpdateMonitor(const MonitorRecord &monitor) = 0;
  virtual void SetManual(int32_t position, uint8_t flag) = 0;
  virtual uint8_t IsManual(int32_t position) = 0;
  virtual void SetValue(int32_t position, float value) = 0;
  virtual float LiveValue(int32_t position) = 0;
  /// Worker side: the values read for the positions.
  virtual void SetLiveValues(int32_t count, const float *values, const std::vector<int32_t> &positions) = 0;
  /// Worker side: manual flags indexed by position.
  virtual void SetManualFlags(int32_t count, const uint8_t *flags) = 0;
  virtual bool IsReadOnly() = 0;
  /// The device's hardware-core code (model type), which names the I/O
  /// terminals of its blocks; 0 without a device.
  virtual int32_t DeviceModelCode() = 0;
};

class ProqnContentsMgr : public ProqnContents {
public:
  /// Null for a bad index.
  virtual FncBlkDef *BlockDef(int32_t index) = 0;
  /// Rebuilds the wires, then reloads the monitors.
  virtual void Rebuild() = 0;
};

/// The model of the device (which must outlive it); the parent may be null
/// (printing writes nothing). Null for a null device.
std::unique_ptr<ProqnContentsMgr> CreateProqnContents(DeviceDef *device, ContentsMgrParent *parent);

/// The null model: no state, page width 100000, zoom 100.
ProqnContents &EmptyProqnContents();

/// Where new block ids come from when a block of a model-14 device needs a
/// fresh one (NewTimeId); tests script it. Null puts NewTimeId back.
void SetProqnBlockIdSource(std::function<uint32_t()> source);
