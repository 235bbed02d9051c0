#include "progeditor/ProqnContents.h"

#include "base/FileTime.h"
#include "base/NumberText.h"
#include "base/SmpLock.h"
#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "graphics/GrItem.h"
#include "progcore/MonitorInfo.h"
#include "progeditor/BlkPasteBuffer.h"
#include "project/DeviceDef.h"
#include "shell/QNMainForm.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace {

constexpr int32_t kModelNetworkController = 14;

std::mutex idSourceMutex;
std::function<uint32_t()> idSource;

// Takes a copy of the source under the mutex and calls the copy after releasing it, so a slow
// source, or one that itself replaces the source, does not run with the lock held. With no source
// set the id comes from NewTimeId.
uint32_t NextBlockId() {
  std::function<uint32_t()> source;
  {
    std::lock_guard<std::mutex> guard(idSourceMutex);
    source = idSource;
  }
  return source ? source() : NewTimeId();
}

uint16_t FoldedId(uint32_t id) { return static_cast<uint16_t>(Fold16(id) & 0xFFFF); }

/// On a network-controller device a block's id must differ in its 16-bit fold
/// from every other block's: the internal comm indexes values by it.
void GiveDistinctFold(DeviceDef &device, FncBlkDef &block) {
  if (device.GetModelType() != kModelNetworkController)
    return;
  const int32_t count = device.BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<FncBlkDef> other = device.GetBlock(i);
    if (other && other.get() != &block && FoldedId(other->BlockId) == FoldedId(block.BlockId)) {
      // The new id may clash with a block that already passed, so the scan restarts. It ends only
      // after a full pass without a match, which means the id source has to keep yielding
      // different values.
      block.BlockId = NextBlockId();
      i = -1; // compare again from the first block
    }
  }
}

// The output flag is tested first, so a type that carried both physical flags would count as an
// output. A type with neither is a logic block.
int32_t KindOf(const FncBlkDef &def) {
  const int32_t flags = def.TypeFlags();
  if (flags & kBlkPhysicalOutput)
    return kProqnOutput;
  if (flags & kBlkPhysicalInput)
    return kProqnInput;
  return kProqnLogic;
}

/// The name without its final run of decimal digits.
std::string NameStem(const char *name) {
  std::string stem(name);
  // "PID12" gives "PID", "PID1a" stays whole and "123" gives an empty stem. The cast matters
  // because isdigit is undefined for negative char values.
  while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())))
    stem.pop_back();
  return stem;
}

bool IsFormulaType(int32_t type) { return type == kBlkFX || type == kBlkFXD; }

std::string FoldedName(const std::string &name) {
  std::string out(name);
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

/// Renames every link of the block from each first name to its second at
/// once: each name goes first to a stand-in that no link or target uses,
/// then from the stand-in to its new name, so a new name that equals
/// another old name is left as it is.
void RenameAllLinks(FncBlkDef &block, const std::vector<std::pair<std::string, std::string>> &renames) {
  std::set<std::string> taken;
  for (const auto &[from, to] : renames) {
    taken.insert(FoldedName(from));
    taken.insert(FoldedName(to));
  }
  std::vector<std::string> standIns;
  int32_t next = 0;
  for (size_t i = 0; i < renames.size(); ++i) {
    std::string standIn;
    do
      standIn = "PasteLnk" + std::to_string(next++);
    while (taken.count(FoldedName(standIn)));
    standIns.push_back(standIn);
  }
  // With the pairs A to B and B to C, renaming directly would turn A into B and then into C. Here
  // A becomes PasteLnk0 and B becomes PasteLnk1 in this pass, and the next pass makes them B and
  // C. Pairs that map a name to itself are skipped in both passes.
  for (size_t i = 0; i < renames.size(); ++i)
    if (renames[i].first != renames[i].second)
      block.RenameLinks(renames[i].first.c_str(), standIns[i].c_str());
  for (size_t i = 0; i < renames.size(); ++i)
    if (renames[i].first != renames[i].second)
      block.RenameLinks(standIns[i].c_str(), renames[i].second.c_str());
}

// Wraps one definition of the device and adds what belongs to the editor alone: the selected and
// marked flags and a manual state. Name, place and register are read from the definition at each
// call, so changes to it show at once.
class ProqnBlockImpl : public ProqnBlock {
public:
  // Kind and analog state are read through def_, which works because def_ is declared before kind_
  // and analog_ and so is initialized first. Both are fixed here for the wrapper's life. The
  // definition must not be null.
  ProqnBlockImpl(DeviceDef &device, RefHolder<FncBlkDef> def)
      : device_(device), def_(std::move(def)), kind_(KindOf(*def_)), analog_(!def_->IsDigital()) {}

  FncBlkDef &Def() { return *def_; }
  void SetFlag(int32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }
  int32_t Flags() const { return flags_; }

  int32_t Kind() override { return kind_; }
  int32_t Type() override { return def_->GetType(); }
  bool IsAnalog() override { return analog_; }
  bool IsDigital() override { return !analog_; }
  const char *Name() override { return def_->Name.Text(); }
  const char *Description() override { return def_->Description.c_str(); }
  uint8_t AllowsManual() override { return def_->ManualOverride; }
  int32_t Register() override { return def_->Register; }
  // Gives 0 both for a block without a physical flag and for one whose definition is not an
  // IOFncBlkDef.
  int32_t Channel() override {
    if (!(def_->TypeFlags() & kBlkPhysicalMask))
      return 0;
    auto *io = dynamic_cast<IOFncBlkDef *>(def_.get());
    return io ? io->Channel : 0;
  }
  int32_t X() override { return def_->Column; }
  int32_t Y() override { return def_->Row; }
  std::unique_ptr<GrItemFmt> MakeFormatter() override {
    return std::unique_ptr<GrItemFmt>(CreateGrItemFmt(!analog_, def_->Format));
  }
  bool IsSelected() override { return flags_ & kProqnSelected; }
  bool IsMarked() override { return flags_ & kProqnMarked; }
  // Looks the index up by name each time, since it shifts when blocks are removed from the device.
  // It is the device's index, not the index in the contents' own list, which BringToFront
  // reorders.
  int32_t Position() override { return device_.FindBlockIndex(def_->Name.Text()); }
  uint8_t ManualState() override { return manual_; }
  void SetManualState(uint8_t state) override { manual_ = state; }

private:
  DeviceDef &device_;
  RefHolder<FncBlkDef> def_;
  int32_t kind_;
  bool analog_;
  int32_t flags_ = 0;
  uint8_t manual_ = 0;
};

class ProqnContentsImpl : public ProqnContentsMgr {
public:
  ProqnContentsImpl(DeviceDef &device, ContentsMgrParent *parent)
      : device_(device), parent_(parent), lock_(CreateSmpLock()) {
    values_.fill(kProqnNoValue);
    manual_.fill(0);
    const int32_t count = device_.BlockCount(63);
    // Empty device slots are skipped, so even at the start an index in blocks_ can differ from the
    // device's index.
    for (int32_t i = 0; i < count; ++i)
      if (RefHolder<FncBlkDef> def = device_.GetBlock(i))
        blocks_.push_back(std::make_unique<ProqnBlockImpl>(device_, def));
    Rebuild();
  }

  void SetPageWidth(int32_t width) override { device_.SetParamA(width); }
  int32_t PageWidth() override { return device_.GetParamA(); }
  void SetZoom(int32_t zoom) override { device_.SetParamB(zoom); }
  int32_t Zoom() override { return device_.GetParamB(); }

  // The three maxima start from 0, so with no block of the wanted kind the answer is 0, never a
  // negative coordinate.
  int32_t MaxBlockY() override { return MaxOf(kProqnLogic, [](ProqnBlockImpl &b) { return b.Y(); }); }
  int32_t MaxBlockX() override { return MaxOf(kProqnLogic, [](ProqnBlockImpl &b) { return b.X(); }); }
  int32_t MaxIoRow() override { return MaxOf(kProqnIo, [](ProqnBlockImpl &b) { return b.Y(); }); }
  int32_t BlockCount() override { return static_cast<int32_t>(blocks_.size()); }
  ProqnBlock *Block(int32_t index) override { return At(index); }

  void MoveBlock(int32_t index, int32_t x, int32_t y) override {
    ProqnBlockImpl *block = At(index);
    if (!block)
      return;
    // Logic blocks may go to any place and may overlap. Inputs and outputs each form a single
    // column with one block per row, so for them x is ignored and a negative y becomes row 0.
    if (block->Kind() == kProqnLogic) {
      block->Def().SetPosition(x, y);
    } else {
      // Take the block out of its column, then push the occupants of the
      // rows from the target row down one by one until a row is free.
      const int32_t row = std::max(y, 0);
      // Collects the moved block and those it displaces, in their final order from the target row
      // down. With rows 2, 3 and 5 occupied, a drop on row 2 gathers the blocks of 2 and 3, stops
      // at the free row 4 and lays the three out on rows 2, 3 and 4; row 5 is untouched.
      std::vector<ProqnBlockImpl *> chain{block};
      // Row -1 keeps the block from being found as an occupant of its own old row, since the
      // search starts at row 0 or below it on the page. Occupants are parked there for the same
      // reason.
      block->Def().SetPosition(0, -1);
      for (int32_t r = row;; ++r) {
        ProqnBlockImpl *occupant = nullptr;
        for (auto &b : blocks_)
          if (b && b->Kind() == block->Kind() && b->Y() == r) {
            occupant = b.get();
            break;
          }
        if (!occupant)
          break;
        occupant->Def().SetPosition(0, -1);
        chain.push_back(occupant);
      }
      for (size_t i = 0; i < chain.size(); ++i)
        chain[i]->Def().SetPosition(0, row + static_cast<int32_t>(i));
    }
    device_.Changed(0, nullptr);
  }

  int32_t AddBlock(int32_t type, int32_t x, int32_t y) override {
    // The name is made unique before the definition exists, and the id is settled before the
    // device takes the block. The index returned is the one in blocks_, or -1 if no definition
    // could be created for the type.
    const std::string name = device_.MakeUniqueBlockName(BlkTypeShortName(type));
    RefHolder<FncBlkDef> def(CreateFncBlkDef(type, name.c_str(), 0));
    if (!def)
      return -1;
    def->SetPosition(x, y);
    GiveDistinctFold(device_, *def);
    device_.AddBlock(def);
    blocks_.push_back(std::make_unique<ProqnBlockImpl>(device_, def));
    Rebuild();
    return BlockCount() - 1;
  }

  int32_t BringToFront(int32_t index) override {
    if (index < 0 || index >= BlockCount())
      return index;
    // Only the owning pointer moves, not the block, so wires that point at it stay valid and no
    // Rebuild is needed. Every block behind the old index moves down by one, so indexes held by
    // the caller must be refreshed; the return value is the block's new one.
    auto holder = std::move(blocks_[static_cast<size_t>(index)]);
    blocks_.erase(blocks_.begin() + index);
    blocks_.push_back(std::move(holder));
    return BlockCount() - 1;
  }

  // Moves the listed blocks to the end in the order given, ignoring repeats and indexes out of
  // range. From A B C D E, the list 3, 1 gives A C E D B.
  void BringAllToFront(const std::vector<int32_t> &indexes) override {
    std::vector<int32_t> taken;
    std::vector<std::unique_ptr<ProqnBlockImpl>> moved;
    for (int32_t i : indexes)
      if (i >= 0 && i < BlockCount() && std::find(taken.begin(), taken.end(), i) == taken.end())
        taken.push_back(i);
    for (int32_t i : taken)
      moved.push_back(std::move(blocks_[static_cast<size_t>(i)]));
    std::vector<int32_t> down = taken;
    // Erasing from the highest index down keeps the remaining smaller indexes correct.
    std::sort(down.rbegin(), down.rend());
    for (int32_t i : down)
      blocks_.erase(blocks_.begin() + i);
    for (auto &b : moved)
      blocks_.push_back(std::move(b));
  }

  void Select(int32_t index) override {
    if (ProqnBlockImpl *b = At(index)) {
      b->SetFlag(kProqnSelected, true);
      UpdateBlockCommands();
    }
  }
  void Deselect(int32_t index) override {
    if (ProqnBlockImpl *b = At(index)) {
      b->SetFlag(kProqnSelected, false);
      UpdateBlockCommands();
    }
  }
  void DeselectAll() override {
    for (auto &b : blocks_)
      if (b)
        b->SetFlag(kProqnSelected, false);
    // Nothing is selected any more, so the commands are switched off directly instead of searching
    // the blocks as UpdateBlockCommands does.
    if (theMainForm)
      theMainForm->EnableBlockCommands(false);
  }
  void Mark(int32_t index) override {
    if (ProqnBlockImpl *b = At(index))
      b->SetFlag(kProqnMarked, true);
  }
  void Unmark(int32_t index) override {
    if (ProqnBlockImpl *b = At(index))
      b->SetFlag(kProqnMarked, false);
  }

  // A block passes if its kind shares any bit with kindMask but only if it has all bits of
  // flagMask, so a flagMask of 0 lists every block of the kinds. The indexes come out ascending,
  // and DeleteSelected relies on that.
  std::vector<int32_t> ListBlocks(int32_t kindMask, int32_t flagMask) override {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < BlockCount(); ++i) {
      ProqnBlockImpl *b = At(i);
      if (b && (b->Kind() & kindMask) && (b->Flags() & flagMask) == flagMask)
        out.push_back(i);
    }
    return out;
  }

  std::vector<int32_t> LivePositions() override {
    SmpLockGuard guard(lock_.get());
    return livePositions_;
  }

  void SetExtraPosition(int32_t position) override {
    extraPosition_ = position;
    RecomputeLivePositions();
  }

  bool Cut() override {
    // Must come before the deletion, which takes away the selected blocks that Copy reads.
    Copy();
    return DeleteSelected();
  }

  void Copy() override {
    std::vector<FncBlkDef *> defs;
    for (int32_t i : ListBlocks(kProqnLogic, kProqnSelected))
      defs.push_back(&At(i)->Def());
    if (theMainForm)
      theMainForm->EnablePasteBlocks();
    if (BlkPasteBuffer *clipboard = TheBlkPasteBuffer().get())
      clipboard->Store(defs);
  }

  // Removes selected logic blocks only; inputs and outputs stay even when selected. Returns false
  // if there was nothing to remove.
  bool DeleteSelected() override {
    const std::vector<int32_t> selected = ListBlocks(kProqnLogic, kProqnSelected);
    if (selected.empty())
      return false;
    for (int32_t i : selected) {
      // Asked anew for each block, because every removal can shift the device's indexes. The
      // wrappers are still in place during this loop, so the selected indexes hold.
      const int32_t at = device_.IndexOfBlock(&At(i)->Def());
      if (at >= 0)
        device_.RemoveBlock(at);
    }
    // Goes backwards through the ascending list so that each erase leaves the indexes still to
    // come unchanged.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
      blocks_.erase(blocks_.begin() + *it);
    // The old wires still point at the erased wrappers, so they have to be replaced before anyone
    // uses them.
    Rebuild();
    UpdateBlockCommands();
    return true;
  }

  bool Paste() override {
    BlkPasteBuffer *clipboard = TheBlkPasteBuffer().get();
    const std::vector<FncBlkDef *> held = clipboard ? clipboard->Get() : std::vector<FncBlkDef *>{};
    DeselectAll();
    if (held.empty())
      return false;
    // The names are kept now because the loop below renames the held definitions themselves. Entry
    // k here and entry k of pasted belong to the same block.
    std::vector<std::string> oldNames;
    for (FncBlkDef *d : held)
      oldNames.emplace_back(d->Name.Text());
    std::vector<FncBlkDef *> pasted;
    for (FncBlkDef *d : held) {
      // Each copy joins the device before the next one is checked, so names, registers and ids are
      // also kept apart among the pasted blocks. A taken "PID1" is reduced to "PID" and given a
      // fresh unique name.
      if (device_.FindBlock(d->Name.Text()))
        d->Name = device_.MakeUniqueBlockName(NameStem(d->Name.Text()).c_str());
      // A register already used in the device is dropped rather than shared. Negative registers
      // are left alone.
      if (d->Register >= 0 && device_.FindBlockUsingRegister(d->Register))
        d->Register = FncBlkDef::kNoRegister;
      RefHolder<FncBlkDef> copy(CloneFncBlkDef(*d));
      GiveDistinctFold(device_, *copy);
      device_.AddBlock(copy);
      blocks_.push_back(std::make_unique<ProqnBlockImpl>(device_, copy));
      pasted.push_back(copy.get());
      Select(BlockCount() - 1);
    }
    // Pasted blocks keep reading each other; other inputs are cut, except
    // a formula's, which is renamed away from an unrelated block of the
    // device and otherwise kept. Every name is mapped from what the block
    // read before the paste, so a name one mapping makes is not mapped again.
    for (FncBlkDef *p : pasted) {
      // Links are mapped only once all blocks are pasted, since a block may read one that comes
      // later in the buffer. The pairs are gathered first and applied after the loop, so no link
      // changes while the list is being read.
      std::vector<std::pair<std::string, std::string>> renames;
      for (const RefHolder<InputLink> &link : p->GetInputLinks()) {
        if (!link || IsBlankText(link->SourceName) || std::strcmp(link->SourceName, kNoneSource) == 0)
          continue;
        const std::string n = link->SourceName;
        // Two inputs may read the same source; one pair covers both, as renaming works on every
        // link with that name.
        const bool seen = std::any_of(renames.begin(), renames.end(),
                                      [&](const auto &r) { return Folded(r.first.c_str()) == Folded(n.c_str()); });
        if (seen)
          continue;
        const auto old = std::find_if(oldNames.begin(), oldNames.end(),
                                      [&](const std::string &o) { return Folded(o.c_str()) == Folded(n.c_str()); });
        // If PID1 and PID2 are copied and PID2 reads PID1, the link goes to whatever name the
        // pasted PID1 received. If a formula reads TANK, which was not copied, the link becomes
        // TANK_ when the device has a block TANK and stays TANK otherwise.
        if (old != oldNames.end())
          renames.emplace_back(n, pasted[static_cast<size_t>(old - oldNames.begin())]->Name.Text());
        else if (IsFormulaType(p->GetType()))
          renames.emplace_back(n, device_.FindBlockIndex(n.c_str()) != -1 ? n + "_" : n);
        else
          renames.emplace_back(n, "");
      }
      RenameAllLinks(*p, renames);
    }
    Rebuild();
    return true;
  }

  int32_t ConnectionCount() override { return static_cast<int32_t>(connections_.size()); }
  const ProqnConnection *Connection(int32_t index) override {
    if (index < 0 || index >= ConnectionCount())
      return nullptr;
    return connections_[static_cast<size_t>(index)].get();
  }
  // Finds wires by the identity of the source block and returns their indexes, which hold until
  // the next Rebuild.
  std::set<int32_t> ConnectionsFrom(ProqnBlock *block) override {
    std::set<int32_t> out;
    for (int32_t i = 0; i < ConnectionCount(); ++i)
      if (connections_[static_cast<size_t>(i)]->from == block)
        out.insert(i);
    return out;
  }

  std::vector<MonitorRecord> Monitors() override { return monitors_; }

  // Monitors are stored by block names, because the wire pointers do not outlive a Rebuild. A wire
  // without a target stores its source's name in both places.
  void SaveMonitors() override {
    std::vector<MonitorEntry> entries;
    for (const MonitorRecord &m : monitors_) {
      const char *from = m.connection->from->Name();
      entries.push_back({from, m.connection->to ? m.connection->to->Name() : from, m.segment, m.offset, m.flag});
    }
    const std::vector<uint8_t> bytes = WriteMonitorInfo(entries);
    device_.SetAuxValue(kMonitorInfoName, bytes.data(), static_cast<int32_t>(bytes.size()), 0);
  }

  void AddMonitor(const MonitorRecord &monitor) override {
    // Compares addresses without reading through the pointer, so a wire from before the last
    // Rebuild is turned away rather than followed.
    if (!IsOurConnection(monitor.connection))
      return;
    std::vector<MonitorRecord> next = monitors_;
    next.push_back(monitor);
    ReplaceMonitors(std::move(next));
    // Rebuild reloads the monitors from the device, so a change that was not saved there would be
    // lost at the next one. Removing and updating save for the same reason.
    SaveMonitors();
  }

  void RemoveMonitor(const MonitorRecord &monitor) override {
    std::vector<MonitorRecord> next = monitors_;
    std::erase(next, monitor);
    ReplaceMonitors(std::move(next));
    SaveMonitors();
  }

  void UpdateMonitor(const MonitorRecord &monitor) override {
    std::vector<MonitorRecord> next = monitors_;
    const auto it = std::find(next.begin(), next.end(), monitor);
    if (it != next.end())
      *it = monitor;
    ReplaceMonitors(std::move(next));
    SaveMonitors();
  }

  void SetManual(int32_t position, uint8_t flag) override {
    // The parent is told before the lock is taken, so its work does not hold up the worker.
    ForBlocksAt(position, [&](const Cord &cord) {
      if (parent_)
        parent_->SetBlockManual(cord, flag);
    });
    SmpLockGuard guard(lock_.get());
    // Manual flags are indexed directly by device position, unlike the values, which are found
    // through positions_. Positions outside the array are not recorded, and IsManual answers 0 for
    // them.
    if (position >= 0 && position < kProqnLiveSize)
      manual_[static_cast<size_t>(position)] = flag;
  }

  uint8_t IsManual(int32_t position) override {
    SmpLockGuard guard(lock_.get());
    return position >= 0 && position < kProqnLiveSize ? manual_[static_cast<size_t>(position)] : 0;
  }

  void SetValue(int32_t position, float value) override {
    ForBlocksAt(position, [&](const Cord &cord) {
      if (parent_)
        parent_->SetBlockValue(cord, value);
    });
    SmpLockGuard guard(lock_.get());
    const size_t n = std::min<size_t>(positions_.size(), kProqnLiveSize);
    // One position can fill several slots, for example when two monitored wires leave the same
    // block, so every match is updated.
    for (size_t j = 0; j < n; ++j)
      if (positions_[j] == position)
        values_[j] = value;
  }

  // Searches positions_ for the slot and returns the value in it. With positions 4, 9 and values
  // 1.5, 2.0, position 9 gives 2.0 and position 5 gives kProqnNoValue.
  float LiveValue(int32_t position) override {
    SmpLockGuard guard(lock_.get());
    const size_t n = std::min<size_t>(positions_.size(), kProqnLiveSize);
    for (size_t j = 0; j < n; ++j)
      if (positions_[j] == position)
        return values_[j];
    return kProqnNoValue;
  }

  // Slot j of values belongs to slot j of positions, so both must come from the same reading; they
  // are stored under one lock to stay matched. The count is clamped to the size of the fixed
  // array, and null values copy nothing.
  void SetLiveValues(int32_t count, const float *values, const std::vector<int32_t> &positions) override {
    SmpLockGuard guard(lock_.get());
    positions_ = positions;
    const int32_t n = values ? std::clamp(count, 0, kProqnLiveSize) : 0;
    std::copy(values, values + n, values_.begin());
  }

  void SetManualFlags(int32_t count, const uint8_t *flags) override {
    SmpLockGuard guard(lock_.get());
    const int32_t n = flags ? std::clamp(count, 0, kProqnLiveSize) : 0;
    std::copy(flags, flags + n, manual_.begin());
  }

  bool IsReadOnly() override { return device_.IsCopy(); }
  int32_t DeviceModelCode() override { return device_.GetModelType(); }

  FncBlkDef *BlockDef(int32_t index) override {
    ProqnBlockImpl *b = At(index);
    return b ? &b->Def() : nullptr;
  }

  // Makes all wires anew from the input links. If B reads A and nothing reads B, the result is a
  // wire from A to B and an open one from B, unless B is a physical output. Pointers to earlier
  // wires, and their indexes, are no longer valid afterwards.
  void Rebuild() override {
    std::vector<std::unique_ptr<ProqnConnection>> next;
    std::set<ProqnBlock *> read;
    // The first block of each name, letter case aside.
    std::unordered_map<std::string, ProqnBlockImpl *> byName;
    // emplace keeps the entry already present, so with equal names the first block in the list
    // wins.
    for (auto &b : blocks_)
      if (b)
        byName.emplace(Folded(b->Name()), b.get());
    for (auto &b : blocks_) {
      if (!b)
        continue;
      for (const RefHolder<InputLink> &link : b->Def().GetInputLinks()) {
        if (!link || !link->SourceName || !*link->SourceName || std::strcmp(link->SourceName, kNoneSource) == 0)
          continue;
        // A link naming no block in the list makes no wire, but the link itself is kept.
        const auto found = byName.find(Folded(link->SourceName));
        if (found == byName.end())
          continue;
        ProqnBlockImpl *source = found->second;
        read.insert(source);
        next.push_back(std::make_unique<ProqnConnection>(
            ProqnConnection{source, kSideRight, 0.5, b.get(), link->Side, link->Position}));
      }
    }
    // Gives each block that can be read but is not an open wire with no target, so that a monitor
    // can be placed on it as well.
    for (auto &b : blocks_)
      if (b && !(b->Def().TypeFlags() & kBlkPhysicalOutput) && !read.count(b.get()))
        next.push_back(std::make_unique<ProqnConnection>(ProqnConnection{b.get(), kSideRight, 0.5, nullptr, kSideRight, 0.0}));
    // The monitors refer to the old wires: load them again before those go.
    std::vector<MonitorRecord> loaded = LoadMonitors(next);
    {
      // The lock is held for the swap alone, since RecomputeLivePositions takes it again below.
      SmpLockGuard guard(lock_.get());
      monitors_ = std::move(loaded);
    }
    // Moving the vector leaves the wires at their addresses, so the monitors loaded from next
    // remain valid. The old wires are freed here, after the monitors have let go of them.
    connections_ = std::move(next);
    RecomputeLivePositions();
  }

private:
  template <typename F> int32_t MaxOf(int32_t kindMask, F value) {
    int32_t most = 0;
    for (auto &b : blocks_)
      if (b && (b->Kind() & kindMask))
        most = std::max(most, value(*b));
    return most;
  }

  // Answers null for an index out of range, which lets the public methods accept any index.
  ProqnBlockImpl *At(int32_t index) {
    if (index < 0 || index >= BlockCount())
      return nullptr;
    return blocks_[static_cast<size_t>(index)].get();
  }

  static std::string Folded(const char *name) {
    std::string out(name);
    for (char &c : out)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  bool IsOurConnection(const ProqnConnection *c) const {
    for (const auto &own : connections_)
      if (own.get() == c)
        return true;
    return false;
  }

  void UpdateBlockCommands() {
    if (theMainForm)
      theMainForm->EnableBlockCommands(!ListBlocks(kProqnLogic, kProqnSelected).empty());
  }

  // Runs the call for each block at that device position, with the cord the device gives for it.
  // Every block is looked up by name, so the cost grows with the number of blocks.
  template <typename F> void ForBlocksAt(int32_t position, F call) {
    for (auto &b : blocks_)
      if (b && b->Position() == position) {
        Cord cord;
        device_.GetBlockCord(cord, position);
        call(cord);
      }
  }

  // Works on the wires passed in, because Rebuild calls it before they become connections_.
  // Entries that fit no wire are left out of the list.
  std::vector<MonitorRecord> LoadMonitors(const std::vector<std::unique_ptr<ProqnConnection>> &wires) {
    std::vector<MonitorRecord> out;
    int32_t length = 0;
    const uint8_t *bytes = device_.GetAuxValue(kMonitorInfoName, length);
    if (!bytes || length <= 0)
      return out;
    for (const MonitorEntry &e : ReadMonitorInfo(bytes, static_cast<size_t>(length))) {
      for (const auto &w : wires) {
        // Segment 1 stands for an open wire, so only the source name counts there; other segments
        // need both names to agree. The first wire that fits takes the monitor.
        const bool match = e.segment == 1 ? (!w->to && e.from == w->from->Name())
                                          : (w->to && e.from == w->from->Name() && e.to == w->to->Name());
        if (match) {
          out.push_back({w.get(), e.segment, e.offset, e.flag});
          break;
        }
      }
    }
    return out;
  }

  void ReplaceMonitors(std::vector<MonitorRecord> next) {
    {
      // The inner scope releases the lock before RecomputeLivePositions takes it again.
      SmpLockGuard guard(lock_.get());
      monitors_ = std::move(next);
    }
    RecomputeLivePositions();
  }

  // The worker reads this list only, never the device or the wires: it is
  // made again on the GUI thread whenever monitors, blocks or the extra
  // position change.
  void RecomputeLivePositions() {
    std::vector<int32_t> next;
    next.reserve(monitors_.size() + 1);
    // Positions are worked out before locking, so the worker never waits for the name lookups.
    // Monitored sources at 3 and 7 with an extra position of 0 give 3, 7, 0; repeats are kept.
    for (const MonitorRecord &m : monitors_)
      next.push_back(m.connection->from->Position());
    next.push_back(extraPosition_);
    SmpLockGuard guard(lock_.get());
    livePositions_ = std::move(next);
  }

  DeviceDef &device_;
  ContentsMgrParent *parent_;
  // Guards what the worker and the GUI thread exchange: livePositions_, positions_, values_ and
  // manual_.
  std::unique_ptr<SmpLock> lock_;
  // Owns the wrappers, with the front block last. Wires refer to them by plain pointer, so a
  // wrapper may be moved within the list but not destroyed without a Rebuild.
  std::vector<std::unique_ptr<ProqnBlockImpl>> blocks_;
  std::vector<std::unique_ptr<ProqnConnection>> connections_;
  std::vector<MonitorRecord> monitors_;
  int32_t extraPosition_ = 0;
  std::vector<int32_t> livePositions_;
  // The positions that values_ currently answers to; livePositions_ is what should be read next,
  // and the two can differ until new values arrive.
  std::vector<int32_t> positions_;
  std::array<float, kProqnLiveSize> values_{};
  std::array<uint8_t, kProqnLiveSize> manual_{};
};

// Accepts every call and changes nothing, so callers need no null test when there is no device.
// Queries give fixed neutral answers, and since it keeps no state one object can serve everybody.
class EmptyContents : public ProqnContents {
public:
  void SetPageWidth(int32_t) override {}
  int32_t PageWidth() override { return 100000; }
  void SetZoom(int32_t) override {}
  int32_t Zoom() override { return 100; }
  int32_t MaxBlockY() override { return 0; }
  int32_t MaxBlockX() override { return 0; }
  int32_t MaxIoRow() override { return 0; }
  int32_t BlockCount() override { return 0; }
  ProqnBlock *Block(int32_t) override { return nullptr; }
  void MoveBlock(int32_t, int32_t, int32_t) override {}
  int32_t AddBlock(int32_t, int32_t, int32_t) override { return 0; }
  int32_t BringToFront(int32_t) override { return 0; }
  void BringAllToFront(const std::vector<int32_t> &) override {}
  void Select(int32_t) override {}
  void Deselect(int32_t) override {}
  void DeselectAll() override {}
  void Mark(int32_t) override {}
  void Unmark(int32_t) override {}
  std::vector<int32_t> ListBlocks(int32_t, int32_t) override { return {}; }
  std::vector<int32_t> LivePositions() override { return {}; }
  void SetExtraPosition(int32_t) override {}
  bool Cut() override { return false; }
  void Copy() override {}
  bool DeleteSelected() override { return false; }
  bool Paste() override { return false; }
  int32_t ConnectionCount() override { return 0; }
  const ProqnConnection *Connection(int32_t) override { return nullptr; }
  std::set<int32_t> ConnectionsFrom(ProqnBlock *) override { return {}; }
  std::vector<MonitorRecord> Monitors() override { return {}; }
  void SaveMonitors() override {}
  void AddMonitor(const MonitorRecord &) override {}
  void RemoveMonitor(const MonitorRecord &) override {}
  void UpdateMonitor(const MonitorRecord &) override {}
  void SetManual(int32_t, uint8_t) override {}
  uint8_t IsManual(int32_t) override { return 0; }
  void SetValue(int32_t, float) override {}
  float LiveValue(int32_t) override { return kProqnNoValue; }
  void SetLiveValues(int32_t, const float *, const std::vector<int32_t> &) override {}
  void SetManualFlags(int32_t, const uint8_t *) override {}
  bool IsReadOnly() override { return false; }
  int32_t DeviceModelCode() override { return 0; }
};

} // namespace

// Returns null for a null device. Otherwise the device is kept by reference and must outlive the
// result; parent may be null, in which case manual and value changes are recorded without being
// passed on.
std::unique_ptr<ProqnContentsMgr> CreateProqnContents(DeviceDef *device, ContentsMgrParent *parent) {
  if (!device)
    return nullptr;
  return std::make_unique<ProqnContentsImpl>(*device, parent);
}

ProqnContents &EmptyProqnContents() {
  // Created on the first call and shared by all callers, who must not delete it.
  static EmptyContents empty;
  return empty;
}

// Replaces the source for all contents at once; an empty function brings back NewTimeId. The
// source is called without the mutex, so it must cope by itself with calls from several threads.
void SetProqnBlockIdSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> guard(idSourceMutex);
  idSource = std::move(source);
}
