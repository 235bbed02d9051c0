/*
 * Edits the remote link of a function block, held in a RemoteSource, through the controls of its
 * editor form. Two helpers do this for different dialogs, and in both the work runs the same way:
 * SetForm fills the fixed lists, Attach binds a block's link and calls Show, and Show rebuilds the
 * form from the link. User input comes back through newselect and newvalue, which write to the
 * link; a change of transport runs Show again, while a change of device or comm refills the lists
 * that depend on it. The member addresses_ runs parallel to the rows of the device list, so a
 * chosen row can be turned into a device address.
 */
#include "progeditor/RemoteEditorHelpers.h"

#include "base/NameList.h"
#include "base/NumberText.h"
#include "base/TextUtils.h"
#include "blocks/FncBlkDef.h"
#include "defs/Cord.h"
#include "forms/AppSetItem.h"
#include "forms/FormValue.h"
#include "forms/FrmComboType.h"
#include "forms/FrmEditType.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "shell/DeviceExportFiles.h"
#include "shell/shellcore/OemConfig.h"
// The editors' control ids (namespace blockeditor), named in the script.
#include "resources/quillon/blockeditors_ids.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <strings.h>

// The order matters: a row's index plus one is its function code, so row 2 stands for code 3. The
// null at the end stops the loops that fill the lists.
const char *const kModbusReadCodes[5] = {"(0x01) Read Coils", "(0x02) Read Discrete Inputs",
                                          "(0x03) Read Holding Registers", "(0x04) Read Input Registers", nullptr};

namespace {

using namespace blockeditor;

// The labels are shown and hidden by counting from the first id to the last, so the ids between
// them must belong to MQTT labels too.
constexpr int32_t kMqttLabelFirst = kMqttBrokerLabel, kMqttLabelLast = kMqttItemLabel;
constexpr int32_t kFuncListHeight = 200;
// The codes' and the comms' columns are narrow; their lists drop down wide
// enough for their entries.
constexpr int32_t kFuncListWidth = 170;
constexpr int32_t kDeviceListHeight = 100;
constexpr int32_t kColumnGap = 4;
// These limits count characters without the terminating null, which is why they are one below the
// size of the field; CopyField adds the one back.
constexpr int32_t kMaxIP = RemoteSource::kIPSize - 1;
constexpr int32_t kMaxComm = RemoteSource::kCommSize - 1;
constexpr int32_t kMaxMqtt = RemoteSource::kMqttTextSize - 1;
constexpr int32_t kMaxExtra = RemoteSource::kExtraTextSize - 1;

// Names that differ in case alone compare as equal, and the stable sorts that use this keep them
// in the order they were collected.
bool RemoteNameLess(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// A null text is stored as an empty one. The max is a count of characters, not the size of the
// buffer, so pass one of the kMax constants here.
void CopyField(char *to, const char *from, int32_t max) { CopyText(to, from ? from : "", max + 1); }

// An id of 0 means that this editor has no such control.
void LimitText(Form &form, int32_t id, int32_t max) {
  if (id)
    form.setnum(id, max, FrmEditType::kTextLimit);
}

/// The names of the device's blocks of the mask, sorted without regard to case.
std::vector<std::string> RemoteBlockNames(DeviceDef &device, int32_t mask, bool physicalOutputs) {
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  // The caller's flag decides the last argument: the list of a device's own blocks passes 0, the
  // lists for other devices pass kBlkPhysicalOutput.
  device.CollectBlockNames(*names, mask, physicalOutputs ? 0 : kBlkPhysicalOutput);
  std::vector<std::string> sorted;
  for (int32_t i = 0; i < names->Count(); ++i)
    sorted.emplace_back(names->Name(i));
  std::stable_sort(sorted.begin(), sorted.end(), RemoteNameLess);
  return sorted;
}

// Cuts the device's cord to the given level. The callers use level 1 to look up its controller and
// level 2 to look up its comm.
Cord CordUp(DeviceDef &device, int32_t level) {
  Cord cord;
  device.GetDeviceCord(cord);
  return Cord::Truncate(cord, level);
}

// Null stands for no project and for a null or empty name, so callers can pass the link's text
// unchecked.
ControllerDef *ControllerNamed(const char *name) {
  if (!theProjectMgr || !name || !*name)
    return nullptr;
  Cord cord;
  cord.SetController(name);
  return theProjectMgr->GetControllerByCord(cord);
}

// The result is -1 where there is no controller or it has no internal device.
int32_t InternalAddress(ControllerDef *controller) {
  DeviceDef *internal = controller ? controller->GetInternalDevice() : nullptr;
  return internal ? internal->GetAddress() : -1;
}

/// A function code of the list (a stored 0 reads as one of them).
bool IsListedCode(int32_t code) { return code >= 1 && code <= 4; }

} // namespace

// The ids are given by position, so their order must match the fields of NetParmControls; an id
// added or moved there has to be added or moved here as well.
NetParmControls ReadNetParmControls(bool digital) {
  // The digital editor has the analog one's time-out edit and no default edit.
  NetParmControls c{kNetFuncLabel, kNetFuncList, kNetCommList, kNetDeviceList, kNetBlockList, kRavTimeOut,
                    kRavDefault, digital ? kBlkDigital : kBlkAnalog,
                    kNetModbusRs485, kNetQuillonRs485, kNetModbusTcp, kNetQuillonTcp,
                    kNetIP, kNetRegister, kNetDevAddr, kNetCommLabel, kNetDevAddrLabel, kNetBlockLabel, kNetDropScan,
                    kNetIPLabel, kNetPortLabel, kNetPort,
                    kMqttBroker, kMqttPort, kMqttUser, kMqttPassword, kMqttTopic, kMqttItem,
                    kNetMqtt, kNetLocal, kNetCloud};
  if (digital) { // the digital editor's own edits
    c.ip = kRdvIP;
    c.reg = kRdvRegister;
    c.devAddr = kRdvDevAddr;
    c.port = kRdvPort;
  }
  return c;
}

NetParmControls WriteNetParmControls(bool digital) {
  // Write blocks start from the analog set whether they are digital or not. The digital edits of
  // the read editor therefore don't apply here, and digital changes nothing but the mask.
  NetParmControls c = ReadNetParmControls(false);
  c.mask = digital ? kBlkDigital : kBlkAnalog;
  c.ipLabel = kVxIPLabel;
  c.portLabel = kVxPortLabel;
  return c;
}

// ---- NetParmEditorHlp ----

NetParmEditorHlp::NetParmEditorHlp(const NetParmControls &ids, BlockField<RemoteSource> field)
    : ids_(ids), field_(std::move(field)) {}

void NetParmEditorHlp::Show(int32_t id, bool on) {
  if (id)
    form->show(id, on);
}

void NetParmEditorHlp::Enable(int32_t id, bool on) {
  if (id)
    form->enable(id, on);
}

// Moves a control sideways only: its present top is read back and passed on.
void NetParmEditorHlp::Move(int32_t id, int32_t x) {
  if (id)
    form->move(id, x, form->top(id));
}

void NetParmEditorHlp::SetForm(FncBlkEditor *editor) {
  EditorHelper::SetForm(editor);
  form->clear(ids_.funcList);
  // Rows are appended in the order of the array, which Show and newselect rely on when they turn a
  // code into a row and back.
  for (int i = 0; kModbusReadCodes[i]; ++i)
    form->settext(ids_.funcList, kModbusReadCodes[i], kIndexAppend);
  form->setnum(ids_.funcList, kFuncListWidth, FrmComboType::kDroppedWidth);
  form->setnum(ids_.commList, kFuncListWidth, FrmComboType::kDroppedWidth);
  char text[64];
  // A long base name is cut to fit: snprintf writes at most 63 characters and the null.
  std::snprintf(text, sizeof text, "%sRS485", ApplicationBaseName);
  form->settext(ids_.quillonRs485, text);
  std::snprintf(text, sizeof text, "%sTCP", ApplicationBaseName);
  form->settext(ids_.quillonTcp, text);
  // The texts' edits take what the link keeps, and tell when more is entered.
  LimitText(*form, ids_.ip, kMaxIP);
  for (int32_t id : {ids_.broker, ids_.user, ids_.password, ids_.topic, ids_.jsonItem})
    LimitText(*form, id, kMaxMqtt);
}

int32_t NetParmEditorHlp::Model() const { return device ? device->GetModelType() : 0; }
bool NetParmEditorHlp::Esp() const { return IsKelvarDeviceType(Model()); }

// Tells which controller the link's comm and device are looked up in. It is the remote one for a
// kQuillonTCP link whose controller was found, and the device's own in the other cases. Since
// remote_ may remain set after a change of kind, the transport is tested as well.
ControllerDef *NetParmEditorHlp::LinkController() const {
  if (source_ && source_->Transport == RemoteSource::kQuillonTCP && remote_)
    return remote_;
  return controller_;
}

// Binds the helper to a block. The members found for the block before are reset ahead of the early
// return, so a block without a link does not keep another block's controller or comm. With source_
// null, Show, newselect and newvalue return at once.
void NetParmEditorHlp::Attach(FncBlkDef &block) {
  block_ = &block;
  source_ = field_(block);
  write_ = block.GetType() == kBlkWAV || block.GetType() == kBlkWDV;
  controller_ = remote_ = nullptr;
  comm_ = nullptr;
  internalAddr_ = -1;
  if (!source_)
    return;
  form->settext(ids_.broker, source_->Broker);
  form->setnum(ids_.mqttPort, source_->MqttPort);
  form->settext(ids_.user, source_->Username);
  form->settext(ids_.password, source_->Password);
  form->settext(ids_.topic, source_->Topic);
  // Exactly 1 counts as on; another non-zero value shows as unchecked.
  form->setnum(kJsonCheck, source_->JsonItemOn == 1);
  SetJsonItem(source_->JsonItemOn == 1);
  form->setnum(ids_.cloud, source_->CloudConnect != 0);
  if (theProjectMgr && device) {
    controller_ = theProjectMgr->GetControllerByCord(CordUp(*device, 1));
    comm_ = theProjectMgr->GetCommByCord(CordUp(*device, 2));
  }
  if (controller_)
    internalAddr_ = InternalAddress(controller_);
  // A link of an ESP32-family device under an ESP32 controller of the
  // project's own goes through the controller's second comm; a read-only
  // editor shows the link as it is.
  if (!ReadOnly() && controller_ && source_->DevAddr != internalAddr_ && controller_->GetFlag() == 0 &&
      controller_->GetKind() == kControllerESP && Esp()) {
    // This changes the link when it is merely opened. comm_ is switched along with the link's
    // Comm, so that FillComms offers the comm the link now names. If the controller has no comm at
    // index 1, both stay as they were.
    if (CommDef *second = controller_->GetComm(1)) {
      comm_ = second;
      CopyField(source_->Comm, second->GetName(), kMaxComm);
    }
  }
  Show();
}

// Switching the item off empties and disables the edit but leaves the text in source_->JsonItem
// here, so that switching it on again can bring the text back.
void NetParmEditorHlp::SetJsonItem(bool on) {
  Enable(ids_.jsonItem, on && !ReadOnly());
  form->settext(ids_.jsonItem, on && source_ ? source_->JsonItem : "");
}

// Rebuilds the form from the link in numbered steps whose order matters. The lists are filled
// before the values are chosen, as filling clears them, and Visibility runs after step 2, whose
// choices for the address fields it overrides.
void NetParmEditorHlp::Show() {
  if (!source_)
    return;
  const bool editable = !ReadOnly();
  // 1: what may be changed.
  for (int32_t id : {ids_.funcList, ids_.deviceList, ids_.commList, ids_.blockList, ids_.defaultValue, ids_.timeOut,
                     ids_.modbusRs485, ids_.mqtt, ids_.modbusTcp, ids_.quillonTcp, ids_.reg, ids_.devAddr, ids_.ip})
    Enable(id, editable);
  // This transport needs a controller to look the devices up in, so without one its radio stays
  // disabled even in an editable form.
  Enable(ids_.quillonRs485, editable && controller_);
  for (int32_t id : {ids_.broker, ids_.mqttPort, ids_.user, ids_.password, ids_.topic, ids_.port, ids_.local,
                     ids_.dropScan, ids_.cloud, kJsonCheck})
    Enable(id, editable);
  Enable(ids_.jsonItem, editable && source_->JsonItemOn == 1);

  // 2: the comm list and the transports the model offers.
  const int32_t model = Model();
  // A device of this model gets the comm list and none of the TCP and MQTT controls. For other
  // models the comm list is hidden, and the TCP and MQTT controls depend on the ESP32 family.
  if (model == kModelNetDevPC) {
    Show(ids_.commList, true);
    Show(ids_.commLabel, true);
    for (int32_t id : {ids_.ip, ids_.ipLabel, ids_.port, ids_.portLabel, ids_.modbusTcp, ids_.quillonTcp, ids_.mqtt})
      Show(id, false);
  } else {
    const bool esp = Esp();
    for (int32_t id : {ids_.ip, ids_.ipLabel, ids_.port, ids_.portLabel, ids_.modbusTcp, ids_.quillonTcp, ids_.mqtt})
      Show(id, esp);
    Show(ids_.commList, false);
    Show(ids_.commLabel, false);
    if (!esp)
      Show(ids_.local, true);
    // An empty Comm takes the name of the device's own comm. This has to come before step 3, since
    // FillDevices and FillBlocks find their comm by that name.
    if (!source_->Comm[0] && comm_ && editable)
      CopyField(source_->Comm, comm_->GetName(), kMaxComm);
  }

  // 3: the lists.
  const int32_t kind = source_->Transport;
  // FillControllers must run before FillBlocks: it sets remote_, from which LinkController takes
  // the controller to search. A kQuillonTCP link on a device outside the ESP32 family goes to the
  // last branch instead.
  if (kind == RemoteSource::kQuillonTCP && Esp()) {
    FillControllers();
    FillBlocks();
  } else if (kind == RemoteSource::kLocalBlock) {
    FillOwnBlocks();
  } else {
    FillComms();
    FillDevices();
    FillBlocks();
  }
  // A value index a link through the internal comm left is no code of the
  // list: the list then shows none.
  const int32_t code = source_->ReadFunctionCode(block_->TypeFlags());
  // Codes start at 1 and rows at 0, so code 3 selects row 2.
  if (IsListedCode(code))
    form->select(ids_.funcList, code - 1);
  else
    form->settext(ids_.funcList, "", kIndexLast);
  if (ids_.funcList)
    form->resize(ids_.funcList, form->width(ids_.funcList), kFuncListHeight);

  // 4: the values.
  char text[32];
  // Addresses are padded to two digits and registers are not: 5 shows as 05 here and as 5 in the
  // register edit.
  std::snprintf(text, sizeof text, "%02d", source_->DevAddr);
  form->settext(ids_.devAddr, text);
  std::snprintf(text, sizeof text, "%d", source_->Register);
  form->settext(ids_.reg, text);
  form->setnum(ids_.dropScan, source_->DropScanOnError != 0);
  form->settext(ids_.ip, source_->IP);
  form->setnum(ids_.port, source_->TcpPort);
  form->setnum(ids_.mqttPort, source_->MqttPort);

  // 5, 6: what the kind shows.
  Visibility();

  // 7: the link's names.
  if (source_->Name.Text()[0])
    form->settext(ids_.blockList, source_->Name.Text(), kIndexLast);
  // A kQuillonTCP link is left out because its list holds controller names without addresses, and
  // FillControllers has already set its text. For the others the row is found by address: with
  // addresses 1, 4 and 7, a DevAddr of 4 selects row 1, and an address not in the list passes -1.
  if (kind != RemoteSource::kQuillonTCP) {
    auto at = std::find(addresses_.begin(), addresses_.end(), source_->DevAddr);
    form->select(ids_.deviceList, at == addresses_.end() ? -1 : static_cast<int32_t>(at - addresses_.begin()));
  }
  form->settext(ids_.commList, source_->Comm, kIndexLast);

  // 8: a write block has no function code.
  if (write_) {
    // Visibility shows these two for a Modbus link, so hiding them has to come after it.
    Show(ids_.funcList, false);
    Show(ids_.funcLabel, false);
  }
  // 9: where the columns stand.
  Moves();
}

// Shows the controls that belong to the link's transport. It first hides the MQTT controls and
// shows the two column labels, then corrects this by kind, so that nothing is left over from the
// kind chosen before.
void NetParmEditorHlp::Visibility() {
  const int32_t kind = source_->Transport;
  for (int32_t id : {ids_.broker, ids_.mqttPort, ids_.user, ids_.password, ids_.topic, ids_.jsonItem, kJsonCheck})
    Show(id, false);
  for (int32_t id = kMqttLabelFirst; id <= kMqttLabelLast; ++id)
    Show(id, false);
  Show(ids_.devAddrLabel, true);
  Show(ids_.blockLabel, true);

  const bool modbus = kind == RemoteSource::kModbusRS485 || kind == RemoteSource::kModbusTCP;
  // These kinds find their value by a block's name, the Modbus kinds by a register number. The
  // block list and the register edit are thus never shown together, and the label above them
  // changes its text to match.
  const bool byName = kind == RemoteSource::kQuillonRS485 || kind == RemoteSource::kQuillonTCP ||
                      kind == RemoteSource::kLocalBlock;
  Show(ids_.deviceList, kind == RemoteSource::kQuillonRS485 || kind == RemoteSource::kQuillonTCP);
  Show(ids_.blockList, byName);
  Show(ids_.funcList, modbus);
  Show(ids_.funcLabel, modbus);
  Show(ids_.devAddr, modbus);
  Show(ids_.reg, modbus);
  Show(ids_.dropScan, modbus || kind == RemoteSource::kQuillonTCP);
  Show(ids_.cloud, kind == RemoteSource::kQuillonTCP);
  // Step 2 of Show has shown the address fields for the whole ESP32 family, whatever the
  // transport, so they have to be hidden again here for the other kinds.
  if (kind != RemoteSource::kModbusTCP || Model() == kModelNetDevPC || !Esp()) {
    // Only a TCP link shows its address, and only where TCP is offered.
    for (int32_t id : {ids_.ip, ids_.ipLabel, ids_.port, ids_.portLabel})
      Show(id, false);
  }
  if (kind == RemoteSource::kModbusTCP && Esp())
    for (int32_t id : {ids_.ip, ids_.ipLabel, ids_.port, ids_.portLabel})
      Show(id, true);
  if (byName || modbus)
    form->settext(ids_.blockLabel, modbus ? "Reg No." : "Block name");
  if (kind == RemoteSource::kMqtt) {
    for (int32_t id : {ids_.broker, ids_.mqttPort, ids_.user, ids_.password, ids_.topic, ids_.jsonItem, kJsonCheck})
      Show(id, true);
    for (int32_t id = kMqttLabelFirst; id <= kMqttLabelLast; ++id)
      Show(id, true);
    // Both labels were shown at the top for every kind; an MQTT link has neither a device address
    // nor a block to label.
    Show(ids_.devAddrLabel, false);
    Show(ids_.blockLabel, false);
  }
  if (kind == RemoteSource::kLocalBlock)
    Show(ids_.devAddrLabel, false);

  const std::pair<int32_t, int32_t> radios[] = {
      {ids_.quillonRs485, RemoteSource::kQuillonRS485}, {ids_.modbusRs485, RemoteSource::kModbusRS485},
      {ids_.quillonTcp, RemoteSource::kQuillonTCP},     {ids_.modbusTcp, RemoteSource::kModbusTCP},
      {ids_.mqtt, RemoteSource::kMqtt},                 {ids_.local, RemoteSource::kLocalBlock}};
  // Every radio the editor has is set, on or off, so the one chosen before is cleared. An id of 0
  // is skipped.
  for (auto [id, radioKind] : radios)
    if (id)
      form->setnum(id, radioKind == kind);
  if (kind == RemoteSource::kQuillonRS485 || kind == RemoteSource::kLocalBlock)
    form->resize(ids_.deviceList, form->width(ids_.deviceList), 100);
  else if (kind == RemoteSource::kQuillonTCP)
    form->resize(ids_.deviceList, form->width(ids_.deviceList), 200);
  // 6: the radios a user may choose.
  const bool editable = !ReadOnly();
  Enable(ids_.mqtt, editable);
  Enable(ids_.modbusRs485, editable);
  Enable(ids_.quillonRs485, editable && controller_);
}

// Places the columns for the model, the transport and the kind of block; it moves controls whether
// they are visible or not. For a kModelNetDevPC device a write block, which has no function code,
// has the later columns 20 further left: the comm list goes from 110 to 90 and the register from
// 256 to 236.
void NetParmEditorHlp::Moves() {
  const int32_t kind = source_->Transport;
  const int32_t d = write_ ? -20 : 0;
  if (Model() == kModelNetDevPC) {
    if (kind == RemoteSource::kQuillonRS485 || kind == RemoteSource::kLocalBlock) {
      for (int32_t id : {ids_.commList, ids_.commLabel})
        Move(id, 68);
      for (int32_t id : {ids_.reg, ids_.blockLabel, ids_.blockList})
        Move(id, 256);
      for (int32_t id : {ids_.devAddr, ids_.deviceList, ids_.devAddrLabel})
        Move(id, 139);
    } else {
      for (int32_t id : {ids_.funcList, ids_.funcLabel})
        Move(id, 30);
      for (int32_t id : {ids_.commList, ids_.commLabel})
        Move(id, 110 + d);
      for (int32_t id : {ids_.blockLabel, ids_.reg, ids_.blockList})
        Move(id, 256 + d);
      for (int32_t id : {ids_.devAddr, ids_.deviceList, ids_.devAddrLabel})
        Move(id, 182 + d);
      form->settext(ids_.devAddrLabel, "Dev Addr");
    }
    return;
  }
  // These are the common places; the branches below move some of the controls again, so the later
  // Move counts.
  for (int32_t id : {ids_.devAddr, ids_.devAddrLabel, ids_.deviceList})
    Move(id, 110);
  Move(ids_.reg, 184);
  for (int32_t id : {ids_.blockLabel, ids_.blockList})
    Move(id, 235);
  if (kind == RemoteSource::kQuillonRS485 || kind == RemoteSource::kQuillonTCP || kind == RemoteSource::kLocalBlock) {
    for (int32_t id : {ids_.devAddrLabel, ids_.deviceList})
      Move(id, 115);
  } else if (kind == RemoteSource::kModbusRS485 || kind == RemoteSource::kModbusTCP || kind == RemoteSource::kMqtt) {
    Move(ids_.blockLabel, 185);
    Move(ids_.devAddrLabel, 110);
    Move(ids_.deviceList, 130);
    // The function code takes the column at 110, which pushes the address to 190 and the register
    // to 264. A write block skips this and keeps its address at 110 and its register at 184.
    if (!write_) {
      for (int32_t id : {ids_.funcList, ids_.funcLabel})
        Move(id, 110);
      for (int32_t id : {ids_.devAddr, ids_.devAddrLabel, ids_.deviceList})
        Move(id, 190);
      for (int32_t id : {ids_.blockLabel, ids_.reg, ids_.blockList})
        Move(id, 264);
    }
  }
}

// Offers the comms a link may name; without a controller the list stays empty.
void NetParmEditorHlp::FillComms() {
  form->clear(ids_.commList);
  if (!controller_)
    return;
  if (Model() == kModelNetDevPC) {
    // Counting starts at 1, so the comm at index 0 is not offered.
    for (int32_t i = 1; i < controller_->CommCount(); ++i)
      form->settext(ids_.commList, controller_->GetComm(i)->GetName(), kIndexAppend);
    return;
  }
  CommDef *first = controller_->GetFirstComm();
  // The first comm is offered only under a controller that has a name other than the default one.
  // The device's own comm follows unless it is that same first comm, but it is added even when the
  // first was left out.
  if (first && std::strcmp(controller_->GetName(), kDefaultControllerName) != 0)
    form->settext(ids_.commList, first->GetName(), kIndexAppend);
  if (comm_ && comm_ != first)
    form->settext(ids_.commList, comm_->GetName(), kIndexAppend);
}

// Fills the device list for the comm the link names. A row and its address must be added together,
// since Show and newvalue use the row number as an index into addresses_.
void NetParmEditorHlp::FillDevices() {
  form->clear(ids_.deviceList);
  addresses_.clear();
  if (!controller_)
    return;
  const int32_t model = Model();
  const bool esp = Esp();
  const bool named = std::strcmp(controller_->GetName(), kDefaultControllerName) != 0;
  // The controller itself heads the list in two cases: a controller with a name of its own, for a
  // block that isn't a write block on a device neither of the PC model nor of the ESP32 family; or
  // an ESP32 family device whose link does not already go through the internal comm.
  if ((named && model != kModelNetDevPC && !esp && !write_) ||
      (esp && std::strcmp(source_->Comm, kInternalCommName) != 0)) {
    form->settext(ids_.deviceList, controller_->GetName(), kIndexAppend);
    addresses_.push_back(internalAddr_);
  }
  // A comm name the controller does not know gives no devices, and the list ends after the
  // controller's row, if that was added.
  const int32_t index = controller_->FindCommIndex(source_->Comm);
  CommDef *comm = index < 0 ? nullptr : controller_->GetComm(index);
  if (!comm)
    return;
  // Name and address are kept as pairs so that sorting by name can't separate them.
  std::vector<std::pair<std::string, int32_t>> devices;
  for (int32_t i = 0; i < comm->DeviceCount(); ++i) {
    DeviceDef *other = comm->GetDevice(i);
    // A device is not offered to itself, and kModelNetDevPC devices are left out.
    if (!other || other == device || other->GetModelType() == kModelNetDevPC)
      continue;
    devices.emplace_back(DeviceDisplayName(*other), other->GetAddress());
  }
  std::stable_sort(devices.begin(), devices.end(),
                   [](const auto &a, const auto &b) { return RemoteNameLess(a.first, b.first); });
  for (const auto &[name, address] : devices) {
    form->settext(ids_.deviceList, name.c_str(), kIndexAppend);
    addresses_.push_back(address);
  }
}

// Fills the device list for a kQuillonTCP link with names from the whole project. No addresses go
// with these names, so addresses_ stays empty and newvalue looks the controller up by its text. It
// also finds remote_ again from the link's ExtraText.
void NetParmEditorHlp::FillControllers() {
  form->clear(ids_.deviceList);
  addresses_.clear();
  remote_ = nullptr;
  if (!theProjectMgr)
    return;
  std::vector<std::string> names;
  for (int32_t i = 0; i < theProjectMgr->ControllerCount(); ++i) {
    ControllerDef *controller = theProjectMgr->GetController(i);
    if (!controller)
      continue;
    // An ESP32 controller by its own name, which the link keeps and finds
    // it by; the edited device's own controller is not a remote one.
    if (controller->GetKind() == kControllerESP) {
      if (controller != controller_)
        names.emplace_back(controller->GetName());
      continue;
    }
    // A controller of another kind is not listed itself; the ESP32 family devices on its comms are
    // listed instead.
    for (int32_t c = 0; c < controller->CommCount(); ++c) {
      CommDef *comm = controller->GetComm(c);
      for (int32_t k = 0; comm && k < comm->DeviceCount(); ++k)
        if (DeviceDef *esp = comm->GetDevice(k); esp && IsKelvarDeviceType(esp->GetModelType()))
          names.emplace_back(esp->GetName());
    }
  }
  for (const std::string &name : names)
    if (!device || name != device->GetName())
      form->settext(ids_.deviceList, name.c_str(), kIndexAppend);
  form->settext(ids_.deviceList, source_->ExtraText, kIndexLast);
  // The link reads from the internal device of the controller it names, so its Comm is set to the
  // internal comm for FillBlocks to search. A read-only form leaves Comm alone but still sets
  // remote_. If the name is unknown, remote_ stays null and LinkController falls back to the
  // device's own controller.
  if (ControllerDef *named = ControllerNamed(source_->ExtraText)) {
    if (!ReadOnly())
      CopyField(source_->Comm, kInternalCommName, kMaxComm);
    remote_ = named;
  }
}

// Follows the link from controller to comm to device, by the comm's name and the device's address,
// and lists that device's blocks. A miss at any step leaves the list empty, so Comm, DevAddr and
// remote_ must be up to date before the call.
void NetParmEditorHlp::FillBlocks() {
  form->clear(ids_.blockList);
  ControllerDef *controller = LinkController();
  if (!controller)
    return;
  const int32_t index = controller->FindCommIndex(source_->Comm);
  CommDef *comm = index < 0 ? nullptr : controller->GetComm(index);
  const int32_t at = comm ? comm->FindDeviceIndex(source_->DevAddr) : -1;
  DeviceDef *from = at < 0 ? nullptr : comm->GetDevice(at);
  if (!from)
    return;
  for (const std::string &name : RemoteBlockNames(*from, ids_.mask, false))
    form->settext(ids_.blockList, name.c_str(), kIndexAppend);
}

// Lists the blocks of the edited device itself for a kLocalBlock link; unlike FillBlocks it needs
// neither a controller nor a comm.
void NetParmEditorHlp::FillOwnBlocks() {
  form->clear(ids_.blockList);
  if (device)
    for (const std::string &name : RemoteBlockNames(*device, ids_.mask, true))
      form->settext(ids_.blockList, name.c_str(), kIndexAppend);
}

// The transport and the code must be set before Show, which builds the form from them. Codes 1 to
// 4 survive the change, while a value index such as 57 becomes 0.
void NetParmEditorHlp::SetKind(int32_t kind) {
  source_->Transport = kind;
  // A Modbus link reads with the code its list shows: the value index of a
  // link through the internal comm gives way to the block's default code.
  if ((kind == RemoteSource::kModbusRS485 || kind == RemoteSource::kModbusTCP) && !IsListedCode(source_->FuncCode))
    source_->FuncCode = 0;
  Show();
}

bool NetParmEditorHlp::newselect(int32_t id, int32_t sx, int32_t select) {
  // Controls an editor lacks have the id 0 in ids_, so an incoming 0 would match the first of them
  // if it were let through.
  if (!source_ || id == 0)
    return false;
  if (id == ids_.modbusRs485) {
    SetKind(RemoteSource::kModbusRS485);
  } else if (id == ids_.modbusTcp) {
    // Only the other transport's default port is replaced; a port the user has typed stays. The
    // change back to kQuillonTCP below sets the default whatever was there.
    if (source_->TcpPort == RemoteSource::kDefaultTcpPort)
      source_->TcpPort = RemoteSource::kModbusTcpPort;
    SetKind(RemoteSource::kModbusTCP);
  } else if (id == ids_.quillonTcp) {
    source_->TcpPort = RemoteSource::kDefaultTcpPort;
    SetKind(RemoteSource::kQuillonTCP);
  } else if (id == ids_.mqtt) {
    SetKind(RemoteSource::kMqtt);
  } else if (id == ids_.quillonRs485) {
    SetKind(RemoteSource::kQuillonRS485);
  } else if (id == ids_.local) {
    SetKind(RemoteSource::kLocalBlock);
  } else if (id == ids_.dropScan) {
    source_->DropScanOnError = select != 0;
  } else if (id == ids_.cloud) {
    source_->CloudConnect = select != 0;
  } else if (id == kJsonCheck) {
    source_->JsonItemOn = select != 0 ? 1 : 0;
    SetJsonItem(select != 0);
  } else if (id == ids_.funcList) {
    // Rows 0 to 3 give codes 1 to 4; a row outside the list, such as -1, leaves the code as it is.
    if (sx >= 0 && sx < 4)
      source_->FuncCode = sx + 1;
    return true;
  }
  return false;
}

// Writes an edited value to the link. Text is cut to its field, and a number is stored only when
// TypedFor yields one, so the old number stays otherwise. Changes of device or comm also refill
// the lists that depend on them.
bool NetParmEditorHlp::newvalue(int32_t id, FormValue *value, int32_t sx) {
  if (!source_ || id == 0 || !value)
    return false;
  if (id == ids_.blockList) {
    source_->Name = value->text();
    // A link through the internal comm keeps a value index made from the block's id in place of a
    // function code. The mask holds it within 0 to 65535. If the name fits no block of the
    // internal device, the name is stored and the code stays as it was.
    if (std::strcmp(source_->Comm, kInternalCommName) == 0) {
      ControllerDef *controller = LinkController();
      DeviceDef *internal = controller ? controller->GetInternalDevice() : nullptr;
      RefHolder<FncBlkDef> named = internal ? internal->FindBlock(source_->Name.Text()) : RefHolder<FncBlkDef>();
      if (named)
        source_->FuncCode = static_cast<int32_t>(Fold16(named->BlockId) & 0xFFFF);
    }
    return true;
  }
  if (id == ids_.ip) {
    CopyField(source_->IP, value->text(), kMaxIP);
  } else if (id == ids_.port) {
    if (const auto typed = TypedFor(*value, 0, kPortFieldHighest, true, std::nullopt))
      source_->TcpPort = static_cast<int32_t>(*typed);
  } else if (id == ids_.reg) {
    if (const auto typed = TypedFor(*value, kIntFieldLowest, kIntFieldHighest, true, std::nullopt))
      source_->Register = static_cast<int32_t>(*typed);
  } else if (id == ids_.devAddr) {
    if (const auto typed = TypedFor(*value, kIntFieldLowest, kIntFieldHighest, true, std::nullopt))
      source_->DevAddr = static_cast<int32_t>(*typed);
  } else if (id == ids_.deviceList) {
    if (source_->Transport == RemoteSource::kQuillonTCP) {
      // The four members change together, so the link and remote_ name the same controller. A text
      // that names no controller changes none of them.
      if (ControllerDef *named = ControllerNamed(value->text())) {
        remote_ = named;
        CopyField(source_->Comm, kInternalCommName, kMaxComm);
        source_->DevAddr = InternalAddress(named);
        CopyField(source_->ExtraText, named->GetName(), kMaxExtra);
      }
    } else if (sx >= 0 && sx < static_cast<int32_t>(addresses_.size())) {
      source_->DevAddr = addresses_[static_cast<size_t>(sx)];
      // The address of the controller's internal device means the controller's own row was chosen,
      // so the link goes through the internal comm. Any other row needs a real comm, chosen below
      // by model and controller.
      if (source_->DevAddr == internalAddr_) {
        CopyField(source_->Comm, kInternalCommName, kMaxComm);
      } else if (Model() == kModelNetDevPC || (controller_ && controller_->GetKind() == kControllerESP)) {
        // Under an ESP32 controller the link takes the second comm. A kModelNetDevPC device under
        // another kind of controller keeps the Comm already chosen in the comm list.
        if (controller_ && controller_->GetKind() == kControllerESP)
          if (CommDef *second = controller_->GetComm(1))
            CopyField(source_->Comm, second->GetName(), kMaxComm);
      } else if (comm_) {
        CopyField(source_->Comm, comm_->GetName(), kMaxComm);
      }
    }
    // The device has changed on either path, so the blocks on offer must be read again.
    FillBlocks();
  } else if (id == ids_.commList) {
    // Comm is stored first because both fills look it up. DevAddr is unchanged, so FillBlocks
    // searches the new comm for the old address and may leave the list empty.
    CopyField(source_->Comm, value->text(), kMaxComm);
    FillDevices();
    FillBlocks();
  } else if (id == ids_.broker) {
    CopyField(source_->Broker, value->text(), kMaxMqtt);
  } else if (id == ids_.mqttPort) {
    if (const auto typed = TypedFor(*value, 0, kPortFieldHighest, true, std::nullopt))
      source_->MqttPort = static_cast<int32_t>(*typed);
  } else if (id == ids_.user) {
    CopyField(source_->Username, value->text(), kMaxMqtt);
  } else if (id == ids_.password) {
    CopyField(source_->Password, value->text(), kMaxMqtt);
  } else if (id == ids_.topic) {
    CopyField(source_->Topic, value->text(), kMaxMqtt);
  } else if (id == ids_.jsonItem) {
    CopyField(source_->JsonItem, value->text(), kMaxMqtt);
  }
  return false;
}

// ---- NetParmVEXOWAV_EditorHlp ----

NetParmVEXOWAV_EditorHlp::NetParmVEXOWAV_EditorHlp(BlockField<RemoteSource> field, int32_t mask,
                                                   int32_t hideModbusTcp)
    : field_(std::move(field)), mask_(mask), hideModbusTcp_(hideModbusTcp) {}

// Prepares the parts of the form that don't depend on the block: the function codes, the name on
// the RS485 radio, the length of the address text and the width of the device list.
void NetParmVEXOWAV_EditorHlp::SetForm(FncBlkEditor *editor) {
  EditorHelper::SetForm(editor);
  form->clear(kVxFuncList);
  for (int i = 0; kModbusReadCodes[i]; ++i)
    form->settext(kVxFuncList, kModbusReadCodes[i], kIndexAppend);
  form->setnum(kVxFuncList, kFuncListWidth, FrmComboType::kDroppedWidth);
  char text[64];
  std::snprintf(text, sizeof text, "%sRS485", ApplicationBaseName);
  form->settext(kVxQuillonRs485, text);
  LimitText(*form, kVxIP, kMaxIP);
  // The device list stands in the row beside the block list (kind 0 shows
  // both): it ends before the block list begins, and drops down wide enough
  // for its entries.
  const int32_t room = form->left(kVxBlockList) - form->left(kVxDeviceList) - kColumnGap;
  // With the device list at 110 and the block list at 235 the room is 235 - 110 - 4 = 121: a list
  // 150 wide shrinks to 121, one 100 wide stays. No room, or a negative one, changes nothing.
  if (room > 0 && form->width(kVxDeviceList) > room)
    form->resize(kVxDeviceList, room, kDeviceListHeight);
  form->setnum(kVxDeviceList, kFuncListWidth, FrmComboType::kDroppedWidth);
}

// No controller or comm is kept here; SecondComm looks them up at each use. If the block has no
// link, source_ is null and the other methods return early.
void NetParmVEXOWAV_EditorHlp::Attach(FncBlkDef &block) {
  block_ = &block;
  source_ = field_(block);
  Show();
}

// Index 1 is the controller's second comm. The result is null without a project, a device or a
// controller, and the callers treat that as a comm without devices.
CommDef *NetParmVEXOWAV_EditorHlp::SecondComm() const {
  if (!theProjectMgr || !device)
    return nullptr;
  ControllerDef *controller = theProjectMgr->GetControllerByCord(CordUp(*device, 1));
  return controller ? controller->GetComm(1) : nullptr;
}

// The list is cleared before the device is tested, so a null device empties it and doesn't leave
// the names of the device before.
void NetParmVEXOWAV_EditorHlp::FillBlocks(DeviceDef *from, bool physicalOutputs) {
  form->clear(kVxBlockList);
  if (from)
    for (const std::string &name : RemoteBlockNames(*from, mask_, physicalOutputs))
      form->settext(kVxBlockList, name.c_str(), kIndexAppend);
}

// Rebuilds the form from the link: it first hides what this editor never offers, then shows the
// fields of the transport, then fills the lists and sets the radios. The lists come before the
// selected row and the block's name, because filling clears them.
void NetParmVEXOWAV_EditorHlp::Show() {
  if (!source_)
    return;
  const int32_t kind = source_->Transport;
  for (int32_t id : {kVxFuncLabel, kVxFuncList, kVxCommLabel, kVxCommList, kVxQuillonTcp})
    form->show(id, false);
  // The dialog's controls of what this editor does not edit (an MQTT link,
  // dropping the scan on an error, the cloud connection) stand where the
  // register fields do: never shown here, they leave each field of the
  // chosen kind to be seen and clicked.
  for (int32_t id : {kNetMqtt, kNetDropScan, kNetCloud, kJsonCheck, kMqttBroker, kMqttPort, kMqttUser, kMqttPassword,
                     kMqttTopic, kMqttItem})
    form->show(id, false);
  for (int32_t id = kMqttLabelFirst; id <= kMqttLabelLast; ++id)
    form->show(id, false);
  // The list is visible for this one kind, though the code below fills it for every kind but
  // kLocalBlock.
  form->show(kVxDeviceList, kind == RemoteSource::kQuillonRS485);
  form->show(kVxModbusTcp, !hideModbusTcp_);
  const bool editable = !ReadOnly();
  for (int32_t id : {kVxQuillonRs485, kVxModbusTcp, kVxModbusRs485, kVxFuncList, kVxDeviceList, kVxDevAddr, kVxBlockList, kVxRegister,
                     kVxIP, kVxPort, kVxLocal})
    form->enable(id, editable);
  char text[32];
  std::snprintf(text, sizeof text, "%d", source_->Register);
  form->settext(kVxRegister, text);
  std::snprintf(text, sizeof text, "%02d", source_->DevAddr);
  form->settext(kVxDevAddr, text);
  form->setnum(kVxPort, source_->TcpPort);
  form->settext(kVxIP, source_->IP);
  const bool modbus = kind == RemoteSource::kModbusRS485 || kind == RemoteSource::kModbusTCP;
  for (int32_t id : {kVxIPLabel, kVxPortLabel, kVxPort, kVxIP})
    form->show(id, kind == RemoteSource::kModbusTCP);
  form->show(kVxDevAddrLabel, kind == RemoteSource::kQuillonRS485 || modbus);
  form->show(kVxDevAddr, modbus);
  form->show(kVxRegister, modbus);
  form->settext(kVxBlockLabel, modbus ? "Reg No." : "Block Name");
  form->show(kVxBlockLabel, kind == RemoteSource::kQuillonRS485 || modbus || kind == RemoteSource::kLocalBlock);
  form->show(kVxBlockList, kind == RemoteSource::kQuillonRS485 || kind == RemoteSource::kLocalBlock);

  form->clear(kVxDeviceList);
  addresses_.clear();
  if (kind == RemoteSource::kLocalBlock) {
    FillBlocks(device, true);
  } else {
    CommDef *comm = SecondComm();
    for (int32_t i = 0; comm && i < comm->DeviceCount(); ++i) {
      DeviceDef *other = comm->GetDevice(i);
      if (!other || other == device)
        continue;
      form->settext(kVxDeviceList, DeviceDisplayName(*other).c_str(), kIndexAppend);
      // One address is added per row, so that the row number can serve as an index in newvalue.
      addresses_.push_back(other->GetAddress());
    }
    // The selected row follows from the link's address; -1 is passed when the second comm has no
    // other device at that address.
    auto at = std::find(addresses_.begin(), addresses_.end(), source_->DevAddr);
    form->select(kVxDeviceList, at == addresses_.end() ? -1 : static_cast<int32_t>(at - addresses_.begin()));
    const int32_t index = comm ? comm->FindDeviceIndex(source_->DevAddr) : -1;
    FillBlocks(index < 0 ? nullptr : comm->GetDevice(index), false);
  }
  if (source_->Name.Text()[0])
    form->settext(kVxBlockList, source_->Name.Text(), kIndexLast);
  const std::pair<int32_t, int32_t> radios[] = {{kVxModbusRs485, RemoteSource::kModbusRS485},
                                                {kVxModbusTcp, RemoteSource::kModbusTCP},
                                                {kVxQuillonRs485, RemoteSource::kQuillonRS485},
                                                {kVxLocal, RemoteSource::kLocalBlock}};
  // A link of kind kMqtt or kQuillonTCP matches none of the four, so all of them are off.
  for (auto [id, radioKind] : radios)
    form->setnum(id, radioKind == kind);
}

// Handles the transport radios alone; another id returns before Show, which would rebuild the form
// for nothing.
bool NetParmVEXOWAV_EditorHlp::newselect(int32_t id, int32_t /*sx*/, int32_t /*select*/) {
  if (!source_)
    return false;
  switch (id) {
  case kVxModbusRs485: source_->Transport = RemoteSource::kModbusRS485; break;
  case kVxModbusTcp:
    // A port other than the default is taken as the user's own and stays.
    if (source_->TcpPort == RemoteSource::kDefaultTcpPort)
      source_->TcpPort = RemoteSource::kModbusTcpPort;
    source_->Transport = RemoteSource::kModbusTCP;
    break;
  case kVxQuillonRs485: source_->Transport = RemoteSource::kQuillonRS485; break;
  case kVxLocal:
    source_->Transport = RemoteSource::kLocalBlock;
    // A local link points at the edited device, so it takes that device's own address.
    if (device)
      source_->DevAddr = device->GetAddress();
    break;
  default: return false;
  }
  Show();
  return false;
}

bool NetParmVEXOWAV_EditorHlp::newvalue(int32_t id, FormValue *value, int32_t sx) {
  if (!source_ || !value)
    return false;
  switch (id) {
  case kVxRegister:
    // When TypedFor yields no number the stored register stays; the address and the port below
    // work the same way.
    if (const auto typed = TypedFor(*value, kIntFieldLowest, kIntFieldHighest, true, std::nullopt))
      source_->Register = static_cast<int32_t>(*typed);
    break;
  case kVxDevAddr:
    if (const auto typed = TypedFor(*value, kIntFieldLowest, kIntFieldHighest, true, std::nullopt))
      source_->DevAddr = static_cast<int32_t>(*typed);
    break;
  case kVxPort:
    if (const auto typed = TypedFor(*value, 0, kPortFieldHighest, true, std::nullopt))
      source_->TcpPort = static_cast<int32_t>(*typed);
    break;
  case kVxIP: CopyField(source_->IP, value->text(), kMaxIP); break;
  case kVxBlockList: source_->Name = value->text(); break;
  case kVxDeviceList:
    // The row is checked against addresses_, so -1 for no selection changes nothing. Only DevAddr
    // is written, not the link's Comm, and the block list is then read again from the device at
    // that address on the second comm, or emptied if there is none.
    if (sx >= 0 && sx < static_cast<int32_t>(addresses_.size())) {
      source_->DevAddr = addresses_[static_cast<size_t>(sx)];
      CommDef *comm = SecondComm();
      const int32_t index = comm ? comm->FindDeviceIndex(source_->DevAddr) : -1;
      FillBlocks(index < 0 ? nullptr : comm->GetDevice(index), false);
    }
    break;
  default: break;
  }
  return false;
}
