// The first opening of the staging block's editor (its dialog of over 200
// controls built, 44 helpers made, attached and shown) beside building and
// showing a dialog of the same number of plain edits, in one run. Headless
// (offscreen).
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceScript.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"
#include "progeditor/BlkEditor.h"
#include "project/DeviceDef.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Takes the edit notice an editor sends its parent and does nothing with it, so the benchmark
// needs no program window behind the editor.
class NoParent : public BlkEditorMgrParent {
public:
  void BlockEdited() override {}
};

// Lays the edits out in rows of eight, 70 units apart across and 14 down: control 9 falls in
// column 1 of row 1, at x = 5 + 70 = 75 and y = 5 + 14 = 19. With 0 controls it gives the empty
// dialog that serves as host form in both benchmarks.
DialogResource Dialog(int controls) {
  DialogResource dialog;
  dialog.cx = 585;
  dialog.cy = 315;
  dialog.caption = "Plain";
  dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  for (int i = 0; i < controls; ++i) {
    ControlResource edit;
    edit.className = "edit";
    edit.id = 1000 + i;
    edit.style = winstyle::WS_CHILD | winstyle::WS_VISIBLE | winstyle::WS_BORDER;
    edit.x = 5 + (i % 8) * 70;
    edit.y = 5 + (i / 8) * 14;
    edit.cx = 66;
    edit.cy = 12;
    dialog.controls.push_back(edit);
  }
  return dialog;
}

// The count is read from the dialog resource itself, so the plain dialog keeps the same size when
// the staging dialog changes. A resource that is not found gives 0, and the plain dialog is then
// empty.
int StagingControls() {
  const DialogResource *dialog = ProgramResources().FindDialog(BlockEditorDialog(kBlkSTA));
  return dialog ? static_cast<int>(dialog->controls.size()) : 0;
}

// Host, device and block are made once, outside the timing. Each iteration makes a new editor, and
// its destruction at the end of the loop body is timed too.
void BM_OpenStagingEditor(benchmark::State &state) {
  EnsureFormsApplication();
  Form host(Dialog(0), nullptr, nullptr);
  NoParent parent;
  RefHolder<DeviceDef> device = CreateDeviceDef(22, "BENCH", 1, 0);
  const int32_t index = device->AddBlock(RefHolder<FncBlkDef>(CreateFncBlkDef(kBlkSTA, "Stages", 0)));
  int32_t helpers = 0;
  for (auto _ : state) {
    std::unique_ptr<FncBlkEditor> editor = MakeBlockEditor(*device, index, host, parent);
    editor->AttachBlock(*device, device->GetBlock(index));
    editor->ShowEditor(false);
    // Taken while the editor still exists, since it is gone by the time the counters are set.
    helpers = editor->HelperCount();
    editor->HideEditor();
  }
  state.counters["controls"] = StagingControls();
  state.counters["helpers"] = helpers;
}
BENCHMARK(BM_OpenStagingEditor)->Unit(benchmark::kMillisecond);

void BM_OpenPlainEditsDialog(benchmark::State &state) {
  EnsureFormsApplication();
  Form host(Dialog(0), nullptr, nullptr);
  // The description is built before the loop, so only the form made from it is timed.
  const DialogResource dialog = Dialog(StagingControls());
  for (auto _ : state) {
    Form plain(dialog, nullptr, &host);
    plain.showform();
    plain.hideform();
    plain.close();
  }
  state.counters["controls"] = static_cast<double>(dialog.controls.size());
}
BENCHMARK(BM_OpenPlainEditsDialog)->Unit(benchmark::kMillisecond);

} // namespace
