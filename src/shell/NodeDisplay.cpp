// The texts and images of the project tree's nodes. Device images go through
// two tables each: model code to image group, then group to image pair; the
// copy column the same way through the copy groups.
#include "shell/DefCordTree.h"

#include "pages/PageDef.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"

#include <array>

namespace {

struct ImagePair {
  int32_t image;
  int32_t selectedImage;
};

/// Model codes with a row in the device tables: 0 to 33.
constexpr int32_t kTreeModelCodes = 34;

/// Device image groups, one per kind of device picture.
constexpr std::array<ImagePair, 22> kDeviceGroupImages = {{
    {5, 6},   // 0: unknown, first generations, Rerov5 family, Dornel
    {11, 12}, // 1: Rerov5E
    {13, 14}, // 2: R4-8IOA
    {15, 16}, // 3: R4-8I13O
    {19, 20}, // 4: R4-32I
    {2, 8},   // 5: the controller's own I/O device
    {21, 22}, // 6: MX-9, MX9TA
    {23, 24}, // 7: R44AO
    {25, 26}, // 8: Zozuv6
    {29, 30}, // 9: Marlo6
    {41, 42}, // 10: Ravel6
    {43, 44}, // 11: Modbus device
    {45, 46}, // 12: Ravel6D
    {47, 48}, // 13: Dunmore
    {49, 50}, // 14: Corla6
    {3, 4},   // 15: Harrow
    {9, 10},  // 16: SaberE
    {3, 4},   // 17: VexoE
    {5, 6},   // 18: HarrowE
    {15, 16}, // 19: Hamlin
    {11, 12}, // 20: MARLOE
    {0, 1},   // 21: no model
}};

constexpr std::array<uint8_t, kTreeModelCodes> kDeviceGroupOfModel = {
    0, 0, 0, 0, 0, 0, 0, 0, // 0-7
    1, 2, 3, 0, 0, 4, 5, 6, // 8-15
    7, 8, 6, 9, 10, 11, 12, 13, // 16-23
    14, 15, 16, 17, 18, 18, 19, 20, // 24-31
    21, 21, // 32-33
};

/// Image groups of read-only device copies.
constexpr std::array<ImagePair, 9> kCopyGroupImages = {{
    {51, 52}, // 0: every model without a copy picture of its own
    {53, 54}, // 1: Ravel6
    {55, 56}, // 2: Modbus device
    {57, 58}, // 3: Ravel6D
    {59, 60}, // 4: Dunmore
    {61, 62}, // 5: Corla6
    {3, 4},   // 6: Harrow
    {63, 7},  // 7: SaberE, VexoE
    {63, 7},  // 8: HarrowE
}};

constexpr std::array<uint8_t, kTreeModelCodes> kCopyGroupOfModel = {
    0, 0, 0, 0, 0, 0, 0, 0, // 0-7
    0, 0, 0, 0, 0, 0, 0, 0, // 8-15
    0, 0, 0, 0, 1, 2, 3, 4, // 16-23
    5, 6, 7, 7, 8, 8, 0, 0, // 24-31
    0, 0, // 32-33
};

/// Controller images by the model of the controller's own device.
ImagePair ControllerImages(int32_t model) {
  switch (model) {
  case 26:
  case 27:
    return {9, 10};
  case 28:
  case 29:
    return {5, 6};
  case 31:
    return {11, 12};
  default:
    return {17, 18};
  }
}

/// Comm images by port kind; false for a kind outside the list.
bool CommImages(int32_t kind, ImagePair &out) {
  static constexpr ImagePair kByKind[] = {
      {2, 8},   // RS-485 serial line
      {0, 1},   // Modbus TCP gateway
      {27, 28}, // HTTP gateway
      {33, 34}, // radio
      {35, 36}, // TCP/IP server gateway
      {31, 32}, // simulation
  };
  if (kind < kPortSerial || kind > kPortSimulated)
    return false;
  out = kByKind[kind];
  return true;
}

NodeDisplay Show(const char *text, ImagePair images) {
  NodeDisplay d;
  d.text = text ? text : "";
  d.image = images.image;
  d.selectedImage = images.selectedImage;
  return d;
}

} // namespace

NodeDisplay GetNodeDisplay(const DefCord &node) {
  const Cord &cord = node.GetCord();
  ProjectMgr *project = theProjectMgr.get();
  switch (node.GetLevel()) {
  case kDefCordController: {
    ControllerDef *controller = project ? project->GetControllerByCord(cord) : nullptr;
    if (!controller)
      break;
    CommDef *comm = controller->GetComm(0);
    DeviceDef *own = comm ? comm->GetDevice(0) : nullptr;
    return Show(controller->GetName(), ControllerImages(own ? own->GetModelType() : -1));
  }
  case kDefCordComm: {
    CommDef *comm = project ? project->GetCommByCord(cord) : nullptr;
    COMMPortDef *port = comm ? comm->GetPortSettings() : nullptr;
    ImagePair images{};
    if (!port || !CommImages(port->GetKind(), images))
      break;
    return Show(comm->GetName(), images);
  }
  case kDefCordDevice: {
    DeviceDef *device = project ? project->GetDeviceByCord(cord) : nullptr;
    if (!device)
      break;
    const int32_t model = device->GetModelType();
    if (model < 0 || model >= kTreeModelCodes)
      break;
    const size_t at = static_cast<size_t>(model);
    const ImagePair images =
        device->IsCopy() ? kCopyGroupImages[kCopyGroupOfModel[at]] : kDeviceGroupImages[kDeviceGroupOfModel[at]];
    return Show(device->CordText(Cord()), images);
  }
  case kDefCordPagesFolder:
    return Show("Viewer Pages", {37, 38});
  case kDefCordPage: {
    PageDef *page = project ? project->GetPage(project->FindPage(node.GetName())) : nullptr;
    if (!page)
      break;
    return Show(page->GetName(), {39, 40});
  }
  default:
    break;
  }
  return NodeDisplay();
}
