// The forms framework's tree and scroll sections, each beside the plain Qt
// work it stands on, in one run: a 50 x 10 x 30 tree (15,000 nodes) inserted
// by paths through TreeControl::insert and straight into a QTreeWidget; and
// one-line scrolls of a 40-line x 3-column section whose form refills the
// visible lines, beside setting the same texts on as many plain edits.
// Headless (offscreen).
#include "forms/Form.h"
#include "forms/Formintl.h"
#include "forms/FrmTreeType.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kControllers = 50, kComms = 10, kDevices = 30;
constexpr int32_t kTreeId = 100, kSectionId = 200, kTemplateBase = 201;
constexpr int kColumns = 3, kLines = 40;

ControlResource Control(const char *cls, int32_t id, uint32_t style, int x, int y, int cx, int cy) {
  ControlResource c;
  c.className = cls;
  c.id = id;
  c.style = style | winstyle::WS_VISIBLE | winstyle::WS_CHILD;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  return c;
}

DialogResource TreeDialog() {
  DialogResource d;
  d.cx = 200;
  d.cy = 300;
  d.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  d.controls.push_back(Control("SysTreeView32", kTreeId, winstyle::TVS_HASLINES, 0, 0, 200, 300));
  return d;
}

/// A group box tall enough for 40 lines of edits 14 units high (27 pixels a line).
DialogResource SectionDialog() {
  DialogResource d;
  d.cx = 260;
  d.cy = 700;
  d.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  d.controls.push_back(Control("button", kSectionId, winstyle::BS_GROUPBOX, 5, 5, 250, 687));
  for (int c = 0; c < kColumns; ++c)
    d.controls.push_back(Control("edit", kTemplateBase + c, winstyle::WS_BORDER, 12 + 80 * c, 30, 70, 14));
  return d;
}

const char *const kTexts[] = {"Zone temperature", "21.5", "On"};

void BM_TreeInsertByPath(benchmark::State &state) {
  FormHarness harness;
  auto form = std::make_unique<Form>(TreeDialog(), nullptr, nullptr);
  auto *tree = dynamic_cast<TreeControl *>(form->getcontrol(kTreeId, nullptr));
  for (auto _ : state) {
    tree->remove(TreePath()); // the whole tree
    TreePath c;
    for (int i = 0; i < kControllers; ++i) {
      c.clear();
      c.push(i);
      tree->insert(c, "Controller", 0, 0);
      for (int j = 0; j < kComms; ++j) {
        TreePath m = c.child(j);
        tree->insert(m, "Comm", 1, 1);
        for (int k = 0; k < kDevices; ++k)
          tree->insert(m.child(k), "Device", 2, 2);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kControllers * kComms * (kDevices + 1));
  form->close();
}
BENCHMARK(BM_TreeInsertByPath)->Unit(benchmark::kMillisecond);

void BM_TreeInsertPlainQTreeWidget(benchmark::State &state) {
  EnsureFormsApplication();
  QTreeWidget tree;
  for (auto _ : state) {
    tree.clear();
    for (int i = 0; i < kControllers; ++i) {
      auto *c = new QTreeWidgetItem(&tree, QStringList("Controller"));
      for (int j = 0; j < kComms; ++j) {
        auto *m = new QTreeWidgetItem(c, QStringList("Comm"));
        for (int k = 0; k < kDevices; ++k)
          new QTreeWidgetItem(m, QStringList("Device"));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kControllers * kComms * (kDevices + 1));
}
BENCHMARK(BM_TreeInsertPlainQTreeWidget)->Unit(benchmark::kMillisecond);

const ScrlSectDef kSectionDef(kSectionId, "Point\tValue\tState");
const ItemDef *const kSectionDefs[] = {&kSectionDef, nullptr};

/// Refills the visible lines on every ScrollEvent, as a form over a long list does.
class SectionForm : public Form {
public:
  SectionForm() : Form(SectionDialog(), kSectionDefs, nullptr) {}
  void ScrollEvent(int32_t, ScrollInfo *info) override {
    for (int32_t j = 0; j < info->len(); ++j)
      for (int32_t c = 0; c < info->columns(); ++c)
        settext((info->top() + j) * 65536 + info->columnid(c), kTexts[c]);
    lines = info->len();
  }
  int32_t lines = 0;
};

void BM_SectionScrollOneLine(benchmark::State &state) {
  FormHarness harness;
  SectionForm form;
  harness.settle();
  form.setnum(kSectionId, 1000, -10);
  int32_t top = 0, step = 1;
  for (auto _ : state) {
    if (top + step < 0 || top + step > 1000 - form.lines)
      step = -step;
    top += step;
    form.setnum(kSectionId, top, -1);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["lines"] = form.lines;
  form.close();
}
BENCHMARK(BM_SectionScrollOneLine);

void BM_PlainEditsSetText(benchmark::State &state) {
  EnsureFormsApplication();
  QWidget window;
  std::vector<QLineEdit *> edits;
  for (int i = 0; i < kLines * kColumns; ++i)
    edits.push_back(new QLineEdit(&window));
  for (auto _ : state)
    for (size_t i = 0; i < edits.size(); ++i)
      edits[i]->setText(kTexts[i % kColumns]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainEditsSetText);

} // namespace
