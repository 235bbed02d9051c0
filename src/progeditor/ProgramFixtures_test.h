// Test helpers for the program editor: a device built block by block (by
// type, with links, registers and ids) over the project's device fixtures,
// a recording main window and a recording model owner, and the window a
// program page is shown in.
#pragma once

#include "blocks/AIFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "progeditor/BlkPasteBuffer.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"
#include "progeditor/ProqnContents.h"
#include "project/DeviceFixtures_test.h"
#include "shell/QNMainForm.h"

#include <string>
#include <vector>

namespace programfixtures {

/// A device of the model without its default blocks, in a comm that
/// records its change reports.
class ProgramDevice {
public:
  explicit ProgramDevice(int32_t model = 0, const char *name = "AHU1") {
    device = CreateDeviceDef(model, name, 1, 0);
    while (device->BlockCount(63) > 0)
      device->RemoveBlock(0);
    comm.Add(device);
    comm.reports.clear();
  }

  /// A block of the type from the block factory, named and placed.
  FncBlkDef &Add(int32_t type, const char *name, int32_t reg = FncBlkDef::kNoRegister, uint32_t id = 0) {
    RefHolder<FncBlkDef> block(CreateFncBlkDef(type, name, 0));
    block->Register = reg;
    if (id)
      block->BlockId = id;
    return Store(block);
  }
  /// An AND block reading a and b ("" leaves an input waiting for its link).
  FncBlkDef &And(const char *name, const char *a, const char *b = "") {
    auto *block = new ANDFncBlkDef(name);
    if (*a)
      block->InputA = BlkInput(a, true, 0);
    if (*b)
      block->InputB = BlkInput(b, true, 0);
    return Store(RefHolder<FncBlkDef>(block));
  }
  FncBlkDef &Fx(const char *name, const char *formula) {
    auto *block = new FXFncBlkDef(name);
    block->SetFormula(formula);
    return Store(RefHolder<FncBlkDef>(block));
  }
  FncBlkDef &AnalogIn(const char *name, int32_t channel) {
    return Store(RefHolder<FncBlkDef>(new AIFncBlkDef(name, channel)));
  }
  FncBlkDef &AnalogOut(const char *name, int32_t channel, const char *source = "") {
    auto *block = new AOFncBlkDef(name, channel);
    block->Source = source;
    return Store(RefHolder<FncBlkDef>(block));
  }

  FncBlkDef &Store(const RefHolder<FncBlkDef> &block) {
    device->AddBlock(block);
    return *block;
  }

  /// Block names in the device's order.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < device->BlockCount(63); ++i)
      out.emplace_back(device->GetBlock(i)->GetName());
    return out;
  }

  devicefixtures::FakeComm comm;
  RefHolder<DeviceDef> device;
};

/// Stands in for the main window and records the block-command calls.
class RecordingMainForm : public QNMainForm {
public:
  RecordingMainForm() : previous_(theMainForm) { theMainForm = this; }
  ~RecordingMainForm() override { theMainForm = previous_; }
  RecordingMainForm(const RecordingMainForm &) = delete;
  RecordingMainForm &operator=(const RecordingMainForm &) = delete;

  std::vector<std::string> calls;

  bool RetryAfterResync(Cord, ControllerRT &, const StatusResult &) override { return false; }
  bool Sync(ControllerRT &, Cord, int32_t) override { return true; }
  bool VerifyDevice(ControllerRT &, ControllerRT *, DeviceDef &) override { return true; }
  bool SaveNVInfo(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  bool RestoreNVInfo(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  bool ClearNV(ControllerRT &, DeviceDef &, StatusResult &) override { return true; }
  void EnableBlockCommands(bool on) override { calls.push_back(on ? "blocks on" : "blocks off"); }
  void EnablePasteBlocks() override { calls.push_back("paste on"); }
  void RefreshNode(Cord) override {}
  void AddNode(Cord) override {}
  void Reserved() override {}
  void RebuildTreeAndSelect(Cord) override {}
  const char *ProjectFileName() override { return "Site"; }
  void SelectPageNode(const char *) override {}
  bool AskSaveProject() override { return true; }
  void RefreshPageNode(const char *) override {}
  bool SyncParentController(ControllerRT &, Cord, char *) override { return true; }
  std::shared_ptr<ParentCheck> ParentControllerCheck(ControllerRT &, Cord) override { return nullptr; }
  void ReloadNodePage() override {}

private:
  QNMainForm *previous_;
};

/// Records the device writes the model asks for.
class RecordingOwner : public ContentsMgrParent {
public:
  std::vector<std::string> calls;
  void SetBlockManual(Cord block, uint8_t flag) override {
    calls.push_back("manual " + std::to_string(block.GetBlockIndex()) + " " + block.GetBlockName() + " " +
                    std::to_string(flag));
  }
  void SetBlockValue(Cord block, float value) override {
    calls.push_back("value " + std::to_string(block.GetBlockIndex()) + " " + block.GetBlockName() + " " +
                    std::to_string(value));
  }
};

/// A fresh process-wide clipboard for the life of the guard.
struct ClipboardGuard {
  ClipboardGuard() { CreateBlkPasteBuffer(); }
  ~ClipboardGuard() { TheBlkPasteBuffer() = RefHolder<BlkPasteBuffer>(); }
};

/// Wires as "from>to" ("from>" for a stub) in list order.
inline std::vector<std::string> Wires(ProqnContents &model) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < model.ConnectionCount(); ++i) {
    const ProqnConnection *c = model.Connection(i);
    out.push_back(std::string(c->from->Name()) + ">" + (c->to ? c->to->Name() : ""));
  }
  return out;
}

/// Block names in the model's order.
inline std::vector<std::string> ModelNames(ProqnContents &model) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < model.BlockCount(); ++i)
    out.emplace_back(model.Block(i)->Name());
  return out;
}

/// The top-level window a test shows a program page in.
inline DialogResource PageHostDialog() {
  DialogResource dialog;
  dialog.cx = 600;
  dialog.cy = 400;
  dialog.caption = "Device";
  dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  return dialog;
}

} // namespace programfixtures
