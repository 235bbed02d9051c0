// The project tree, each beside the plain work it stands on, in one run:
// rebuilding the whole tree of a project of 50 controllers x 10 comms x 30
// devices (15,550 nodes) through the tree model on the real tree control,
// beside inserting as many items straight into a QTreeWidget; and finding
// the last device's node with FindPath, beside a linear scan of a vector of
// the same DefCords. Headless (offscreen).
#include "forms/Form.h"
#include "forms/FrmTreeType.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/DefCordTree.h"
#include "shell/ProjectTreeNodes.h"
#include "shellcore/OemConfig.h"

#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kControllers = 50, kComms = 10, kDevices = 30;
constexpr int32_t kTreeId = 1172;

/// Makes the project once and keeps it open for every benchmark of the run.
void EnsureProject() {
  if (theProjectMgr)
    return;
  theProjectMgr.reset(CreateProjectMgr());
  for (int i = 0; i < kControllers; ++i) {
    RefHolder<ControllerDef> controller =
        CreateControllerDef(kControllerNetwork, false, ("Controller" + std::to_string(i)).c_str());
    for (int j = 0; j < kComms; ++j) {
      RefHolder<CommDef> comm = CreateCommDef(0, false, ("comm" + std::to_string(j)).c_str());
      for (int k = 0; k < kDevices; ++k)
        comm->InsertDevice(CreateDeviceDef(kModelRerov5A, "Room", k + 1, 0), -1);
      controller->InsertComm(comm, -1);
    }
    theProjectMgr->AddController(controller);
  }
}

Cord LastDevice() {
  Cord c;
  c.Set(("Controller" + std::to_string(kControllers - 1)).c_str(), ("comm" + std::to_string(kComms - 1)).c_str(),
        kDevices, nullptr);
  return c;
}

DialogResource TreeDialog() {
  ControlResource tree;
  tree.className = "SysTreeView32";
  tree.id = kTreeId;
  tree.style = winstyle::WS_VISIBLE | winstyle::WS_CHILD | winstyle::TVS_HASLINES;
  tree.cx = 200;
  tree.cy = 300;
  DialogResource d;
  d.cx = 200;
  d.cy = 300;
  d.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
  d.controls.push_back(tree);
  return d;
}

class NoWindow : public ProjectTreeNodesParent {
public:
  void ExpandTreeNode(const TreePath &) override {}
  void SetProjectOpen() override {}
};

void BM_RebuildTreeFrom(benchmark::State &state) {
  EnsureProject();
  FormHarness harness;
  CreateViewerMenuItem = false;
  auto form = std::make_unique<Form>(TreeDialog(), nullptr, nullptr);
  auto *tree = dynamic_cast<TreeControl *>(form->getcontrol(kTreeId, nullptr));
  NoWindow window;
  ProjectTreeNodes nodes(window);
  nodes.SetTreeModel(RefHolder<DefCordTree>(NewDefCordTree(tree)));
  for (auto _ : state)
    nodes.RebuildTreeFrom(DefCord(), TreePath());
  state.SetItemsProcessed(state.iterations() * kControllers * (1 + kComms * (1 + kDevices)));
  nodes.GetTreeModel()->ClearChildren(TreePath());
  form->close();
}
BENCHMARK(BM_RebuildTreeFrom)->Unit(benchmark::kMillisecond);

/// The same without a control: the model and the project's walk alone.
void BM_RebuildTreeFromModelOnly(benchmark::State &state) {
  EnsureProject();
  CreateViewerMenuItem = false;
  NoWindow window;
  ProjectTreeNodes nodes(window);
  nodes.SetTreeModel(RefHolder<DefCordTree>(NewDefCordTree(nullptr)));
  for (auto _ : state)
    nodes.RebuildTreeFrom(DefCord(), TreePath());
  state.SetItemsProcessed(state.iterations() * kControllers * (1 + kComms * (1 + kDevices)));
}
BENCHMARK(BM_RebuildTreeFromModelOnly)->Unit(benchmark::kMillisecond);

void BM_InsertPlainQTreeWidget(benchmark::State &state) {
  EnsureFormsApplication();
  QTreeWidget tree;
  for (auto _ : state) {
    tree.clear();
    for (int i = 0; i < kControllers; ++i) {
      auto *c = new QTreeWidgetItem(&tree, QStringList(QString("Controller%1").arg(i)));
      for (int j = 0; j < kComms; ++j) {
        auto *m = new QTreeWidgetItem(c, QStringList(QString("comm%1").arg(j)));
        for (int k = 0; k < kDevices; ++k)
          new QTreeWidgetItem(m, QStringList(QString("Room(%1)").arg(k + 1, 2, 10, QChar('0'))));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kControllers * (1 + kComms * (1 + kDevices)));
}
BENCHMARK(BM_InsertPlainQTreeWidget)->Unit(benchmark::kMillisecond);

void BM_FindPathLastDevice(benchmark::State &state) {
  EnsureProject();
  CreateViewerMenuItem = false;
  NoWindow window;
  ProjectTreeNodes nodes(window);
  nodes.SetTreeModel(RefHolder<DefCordTree>(NewDefCordTree(nullptr))); // the model alone
  nodes.RebuildTreeFrom(DefCord(), TreePath());
  const DefCord target(LastDevice());
  TreePath found;
  for (auto _ : state) {
    found = nodes.GetTreeModel()->FindPath(target);
    benchmark::DoNotOptimize(found);
  }
  state.counters["depth"] = found.depth();
}
BENCHMARK(BM_FindPathLastDevice)->Unit(benchmark::kMicrosecond);

void BM_LinearScanOfDefCords(benchmark::State &state) {
  EnsureProject();
  // The DefCords of the tree's nodes in the order FindPath visits them.
  std::vector<DefCord> all;
  for (Cord c = theProjectMgr->GetFirstChildCord(Cord()); !c.IsEmpty(); c = theProjectMgr->GetNextSiblingCord(c)) {
    all.emplace_back(c);
    for (Cord m = theProjectMgr->GetFirstChildCord(c); !m.IsEmpty(); m = theProjectMgr->GetNextSiblingCord(m)) {
      if (theProjectMgr->GetDefFlag(m))
        continue;
      all.emplace_back(m);
      for (Cord d = theProjectMgr->GetFirstChildCord(m); !d.IsEmpty(); d = theProjectMgr->GetNextSiblingCord(d))
        all.emplace_back(d);
    }
  }
  const DefCord target(LastDevice());
  size_t at = 0;
  for (auto _ : state) {
    at = static_cast<size_t>(std::find(all.begin(), all.end(), target) - all.begin());
    benchmark::DoNotOptimize(at);
  }
  state.counters["position"] = static_cast<double>(at);
  state.counters["nodes"] = static_cast<double>(all.size());
}
BENCHMARK(BM_LinearScanOfDefCords)->Unit(benchmark::kMicrosecond);

} // namespace
