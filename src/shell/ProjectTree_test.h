// Test helpers for the project tree: a recording tree control that keeps its
// items as the real one does, listings of a model and of a control to compare
// them, the open project for a test, and small projects built in code.
#pragma once

#include "base/RefHolder.h"
#include "forms/Form.h"
#include "forms/FrmTreeType.h"
#include "forms/ItemDef.h"
#include "forms/TreePath.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/DefCord.h"
#include "shell/DefCordTree.h"
#include "platform/ResourceScript.h"
#include "platform/WindowStyles.h"

#include <QString>
#include <QTreeWidget>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

/// Test output: "level 3 Plant.bus.DevAddr(5) \"\"".
inline void PrintTo(const DefCord &d, std::ostream *out) {
  *out << "level " << d.GetLevel() << " " << d.GetCord().ToText() << " \"" << d.GetName() << "\"";
}

namespace projecttree {

inline TreePath TP(std::initializer_list<int32_t> indices) {
  TreePath p;
  for (int32_t i : indices)
    p.push(i);
  return p;
}

/// A TreeControl that writes down every call in order ("insert [ 0 1 ]
/// \"bus\" 2 8") and keeps its items as the tree wrapper places them: an
/// insert goes before the item at the index or last, a path to nowhere
/// changes nothing, removing the empty path clears the tree.
class RecordingTreeControl : public TreeControl {
public:
  struct Item {
    std::string text;
    int32_t image = -1;
    int32_t selectedImage = -1;
    std::vector<std::unique_ptr<Item>> children;
  };

  QTreeWidgetItem *insert(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) override {
    log.push_back(std::string("insert ") + path.text() + " \"" + (text ? text : "") + "\" " +
                  std::to_string(image) + " " + std::to_string(selectedImage));
    Item *under = path.depth() > 0 ? ItemAt(path.parent()) : nullptr;
    if (!under)
      return nullptr;
    auto item = std::make_unique<Item>();
    item->text = text ? text : "";
    item->image = image;
    item->selectedImage = selectedImage;
    const int32_t at = path.last();
    if (at >= 0 && at < static_cast<int32_t>(under->children.size()))
      under->children.insert(under->children.begin() + at, std::move(item));
    else
      under->children.push_back(std::move(item));
    return nullptr;
  }
  bool settext(const TreePath &path, const char *text, int32_t image, int32_t selectedImage) override {
    log.push_back(std::string("settext ") + path.text() + " \"" + (text ? text : "") + "\" " +
                  std::to_string(image) + " " + std::to_string(selectedImage));
    Item *item = path.depth() > 0 ? ItemAt(path) : nullptr;
    if (!item)
      return false;
    item->text = text ? text : "";
    item->image = image;
    item->selectedImage = selectedImage;
    return true;
  }
  void setimage(const TreePath &path, int32_t image, int32_t selectedImage) override {
    log.push_back(std::string("setimage ") + path.text() + " " + std::to_string(image) + " " +
                  std::to_string(selectedImage));
  }
  void remove(const TreePath &path) override {
    log.push_back(std::string("remove ") + path.text());
    if (path.depth() == 0) {
      root.children.clear();
      return;
    }
    Item *under = ItemAt(path.parent());
    const int32_t at = path.last();
    if (under && at >= 0 && at < static_cast<int32_t>(under->children.size()))
      under->children.erase(under->children.begin() + at);
  }
  void expand(const TreePath &path) override { log.push_back(std::string("expand ") + path.text()); }
  void collapse(const TreePath &path) override { log.push_back(std::string("collapse ") + path.text()); }
  void select(const TreePath &path) override { log.push_back(std::string("select ") + path.text()); }

  /// The calls since the last take, which empties the log.
  std::vector<std::string> take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  /// The items, one line each, indented by depth: "text image selected".
  std::string Listing() const {
    std::string out;
    for (const auto &c : root.children)
      List(*c, 0, out);
    return out;
  }

  Item *ItemAt(const TreePath &path) {
    Item *item = &root;
    for (int32_t i = 0; i < path.depth(); ++i) {
      const int32_t at = path.at(i);
      if (at < 0 || at >= static_cast<int32_t>(item->children.size()))
        return nullptr;
      item = item->children[static_cast<size_t>(at)].get();
    }
    return item;
  }

  std::vector<std::string> log;
  Item root;

private:
  static void List(const Item &item, int depth, std::string &out) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + item.text + " " + std::to_string(item.image) + " " +
           std::to_string(item.selectedImage) + "\n";
    for (const auto &c : item.children)
      List(*c, depth + 1, out);
  }
};

/// The model's nodes as the control should show them, in the control's
/// listing form.
inline void ListModel(DefCordTree &model, const TreePath &path, int depth, std::string &out) {
  const int32_t n = model.ChildCount(path);
  for (int32_t i = 0; i < n; ++i) {
    const TreePath child = path.child(i);
    const NodeDisplay d = GetNodeDisplay(model.GetDefCord(child));
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + d.text + " " + std::to_string(d.image) + " " +
           std::to_string(d.selectedImage) + "\n";
    ListModel(model, child, depth + 1, out);
  }
}
inline std::string ModelListing(DefCordTree &model) {
  std::string out;
  ListModel(model, TreePath(), 0, out);
  return out;
}

/// The real tree control's items in the same form.
inline void ListItem(const QTreeWidgetItem *item, int depth, std::string &out) {
  const auto [image, selected] = FrmTreeType::images(item);
  out += std::string(static_cast<size_t>(depth) * 2, ' ') + item->text(0).toStdString() + " " +
         std::to_string(image) + " " + std::to_string(selected) + "\n";
  for (int i = 0; i < item->childCount(); ++i)
    ListItem(item->child(i), depth + 1, out);
}
inline std::string TreeListing(FrmTreeType &tree) {
  std::string out;
  QTreeWidget *t = tree.tree();
  for (int i = 0; i < t->topLevelItemCount(); ++i)
    ListItem(t->topLevelItem(i), 0, out);
  return out;
}

/// A window holding only the project tree (control 1172) with the main
/// program's image list (bitmap 103, 64 images), as the main window has it.
/// Needs the forms harness (or the application) and the main program's
/// resources.
class TreeWindow {
public:
  static constexpr int32_t kTreeId = 1172;

  TreeWindow() {
    ControlResource c;
    c.className = "SysTreeView32";
    c.id = kTreeId;
    c.style = winstyle::WS_VISIBLE | winstyle::WS_CHILD | winstyle::TVS_HASLINES | winstyle::TVS_LINESATROOT |
              winstyle::TVS_HASBUTTONS | winstyle::TVS_SHOWSELALWAYS | winstyle::WS_BORDER;
    c.cx = 150;
    c.cy = 200;
    DialogResource dialog;
    dialog.cx = c.cx;
    dialog.cy = c.cy;
    dialog.caption = "Project";
    dialog.style = winstyle::WS_POPUP | winstyle::WS_CAPTION;
    dialog.controls.push_back(c);
    form = std::make_unique<Form>(dialog, defs_, nullptr);
    tree = dynamic_cast<FrmTreeType *>(form->getcontrol(kTreeId, nullptr));
  }

  const TreeItemDef treeDef_{kTreeId, 103, 64};
  const ItemDef *const defs_[2] = {&treeDef_, nullptr};
  std::unique_ptr<Form> form;
  FrmTreeType *tree = nullptr;
};

/// A new, empty open project for the test's scope; the holder is empty after.
class ScopedProject {
public:
  ScopedProject() { theProjectMgr.reset(CreateProjectMgr()); }
  ~ScopedProject() { theProjectMgr.reset(); }
  ScopedProject(const ScopedProject &) = delete;
  ScopedProject &operator=(const ScopedProject &) = delete;
  ProjectMgr &operator*() const { return *theProjectMgr; }
  ProjectMgr *operator->() const { return theProjectMgr.get(); }
};

inline Cord CordOf(const char *controller, const char *comm = nullptr, int32_t address = 0) {
  Cord c;
  c.Set(controller, comm, address, nullptr);
  return c;
}
inline DefCord DefCordOf(const char *controller, const char *comm = nullptr, int32_t address = 0) {
  return DefCord(CordOf(controller, comm, address));
}

inline DeviceDef *AddDevice(CommDef &comm, int32_t model, const char *name, int32_t address) {
  RefHolder<DeviceDef> device = CreateDeviceDef(model, name, address, 0);
  comm.InsertDevice(device, -1);
  return device.get();
}

/// A network controller whose comms are, in order: "bus" (the Marlo6
/// "AHU1" at 5 and a linked copy of it at 6), the internal comm (its hidden
/// I/O device and the shown "Fan" at 3) and "radio" ("Room" at 10).
inline ControllerDef *AddPlant(ProjectMgr &project, const char *name = "Plant") {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, name);
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  controller->InsertComm(bus, 0);
  DeviceDef *ahu = AddDevice(*bus, kModelMarlo6, "AHU1", 5);
  bus->InsertDevice(CreateDeviceDefCopy(6, *ahu), -1);
  AddDevice(*controller->GetComm(1), kModelRerov5A, "Fan", 3);
  RefHolder<CommDef> radio = CreateCommDef(3, false, "radio");
  controller->InsertComm(radio, -1);
  AddDevice(*radio, kModelRerov5A, "Room", 10);
  return project.AddController(controller);
}

/// A SaberE model controller named name: on its internal comm its own
/// device (at 20, internal like the comm) and "Aux" at 21; then "comm".
inline ControllerDef *AddModelController(ProjectMgr &project, const char *name = "Esp") {
  RefHolder<DeviceDef> own = CreateDeviceWithController(kModelSaberE, false, name, 20);
  RefHolder<ControllerDef> controller = GetOwnerControllerHolder(*own);
  AddDevice(*controller->GetComm(0), kModelRerov5A, "Aux", 21);
  return project.AddController(controller);
}

/// The listings of the subtrees of AddPlant and AddModelController.
inline const char *const kPlantListing = "Plant 17 18\n"
                                         "  bus 2 8\n"
                                         "    AHU1(05) 29 30\n"
                                         "    AHU1(06) 51 52\n"
                                         "  Fan(03) 5 6\n"
                                         "  radio 33 34\n"
                                         "    Room(10) 5 6\n";
inline const char *const kEspListing = "Esp 9 10\n"
                                       "  Aux(21) 5 6\n"
                                       "  comm 2 8\n";

/// The listing of the whole tree of a project holding AddPlant and
/// AddModelController (in that order) and the pages "Lobby" and "Roof",
/// with the pages folder.
inline const char *const kFullListing = "Plant 17 18\n"
                                        "  bus 2 8\n"
                                        "    AHU1(05) 29 30\n"
                                        "    AHU1(06) 51 52\n"
                                        "  Fan(03) 5 6\n"
                                        "  radio 33 34\n"
                                        "    Room(10) 5 6\n"
                                        "Esp 9 10\n"
                                        "  Aux(21) 5 6\n"
                                        "  comm 2 8\n"
                                        "Viewer Pages 37 38\n"
                                        "  Lobby 39 40\n"
                                        "  Roof 39 40\n";

} // namespace projecttree
