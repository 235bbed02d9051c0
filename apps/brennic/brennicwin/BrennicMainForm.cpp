/*
 * Drives the tool's main window: it loads the stored settings, builds the serial, gateway and
 * Meshel links and sends each request over the one current_ points to. User input arrives in
 * newselect and newvalue, which update settings_ and reconfigure the links. Transaction may run on
 * the server gateway's threads, so lock_ covers settings_ and the links, while texts for the
 * window queue in texts_ until usermsg shows them. Since lock_ is not recursive, the helpers
 * called with it held must not take it. BrennicAppStart sets the application name first, because
 * the title and the settings path are made from it.
 */
#include "brennicwin/BrennicMainForm.h"

#include "base/ApplicationName.h"
#include "base/LogNameMgr.h"
#include "base/NameList.h"
#include "base/ProgramFolders.h"
#include "base/SymTable.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/QuitSignal.h"
#include "platform/ResourceSet.h"
#include "runtime/CommNet.h"
#include "runtime/GatewayNet.h"
#include "runtime/Meshel.h"
#include "brennic/RegisterText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr intptr_t kShowTexts = 1;

// A position in this list is what settings_.comPort stores, so the order is part of the settings
// file's meaning. The names before the null must number kBrennicPortNames, the bound checked
// before indexing.
const char *const kLongPortList[] = {"COM1", "COM2",  "COM3",  "COM4",  "COM5",  "COM6",  "COM7", "COM8",
                                     "COM9", "COM10", "COM11", "COM12", "COM13", "COM14", "COM15", nullptr};
// Must keep the order of kBrennicRates, because the position chosen here indexes that table: entry
// 5, "2400E", opens at 2400 baud with parity E.
const char *const kRateNames[] = {"9600", "19.2K", "38.4K", "57.6K", "115K", "2400E", nullptr};
// The captions stand in the order of pages_, since newselect passes the tab's position to showpage
// as the page index.
const char kTabCaptions[] = " General \t Read Registers \t Write Register \t Server Gateway ";

const FormItemDef kMainFormDef(kBrennicMainDialog, kBrennicIcon, kBrennicIcon);
const ComboItemDef kPortsDef(kIdComPort, kLongPortList);
const ComboItemDef kRatesDef(kIdRate, kRateNames);
const TabItemDef kTabsDef(kIdTabs, kTabCaptions, nullptr, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kCloseDef(kIdSaveClose, kAnchorFollowRight);
const AnyItemDef kOutLabelDef(1025, kAnchorFollowRight);
const AnyItemDef kInLabelDef(1026, kAnchorFollowRight);
const AnyItemDef kRequestDef(kIdRequest, kAnchorStretchHorizontal);
const AnyItemDef kAnswerDef(kIdAnswer, kAnchorStretchHorizontal);
const AnyItemDef kLinkGroupDef(1027, kAnchorStretchHorizontal);
const ItemDef *const kMainFormDefs[] = {&kMainFormDef, &kPortsDef,    &kRatesDef,  &kTabsDef,      &kCloseDef,
                                        &kOutLabelDef, &kInLabelDef, &kRequestDef, &kAnswerDef, &kLinkGroupDef,
                                        nullptr};

/// The request field holds at most this many characters.
constexpr size_t kRequestTextSize = 1023;

// A rate from the settings file may be any number. One outside the table becomes 1 (19.2K), not
// the nearest entry: both -1 and 6 give 1.
int32_t ClampRate(int32_t rate) {
  return rate >= 0 && rate < static_cast<int32_t>(std::size(kBrennicRates)) ? rate : 1;
}

// Cuts the text to size - 1 characters and always ends it with a zero; a null text empties the
// block.
void CopyText(char *block, size_t size, const char *text) {
  std::snprintf(block, size, "%s", text ? text : "");
}

/// Socket start-up: POSIX sockets need none, the failure path stays.
bool wsInit(std::string & /*error*/) { return true; }

} // namespace

// A parent without a link of its own still answers with a result object, which the caller owns,
// carrying status 3.
MBResult *MbDlgParent::Transaction(const uint8_t *, int32_t, int32_t) { return CreateMBResultError("No Comm", 3); }

// The order matters: settings first, then the links, then the fields, and the pages before
// showpage needs them. The window is shown last, when the links are closed again.
BrennicMainForm::BrennicMainForm(const char *applicationName)
    : MbDlgParent(kBrennicMainDialog, kMainFormDefs, nullptr), applicationName_(applicationName),
      guiThread_(std::this_thread::get_id()) {
  // BrennicAppStart keeps no pointer to the window, so the form has to delete itself when it
  // closes.
  deleteonclose = 1;
  {
    const std::vector<uint8_t> bytes = ReadSettingsFile(settingsPath());
    ReadBrennicSettings(bytes.data(), bytes.size(), settings_);
  }
  // Done before the rate is used to select a list entry, so the list and the opened port agree.
  settings_.rate = ClampRate(settings_.rate);
  char title[300];
  std::snprintf(title, sizeof title, "%s, Version %s", applicationName_.c_str(), kBrennicVersion);
  settext(0, title);
  // Matches fillports(true, true) below, which fills the list with the available ports.
  setnum(kIdAvailablePorts, 1);

  serial_.reset(CreateCommNet());
  gateway_.reset(CreateGatewayNet());
  meshel_.reset(CreateMeshelNet());
  meshelidlabel();
  // Both gateways get their stored settings whatever the kind: the window
  // shows them when the user ticks that kind, and the link must go there.
  gateway_->SetAddress(settings_.gatewayHost, settings_.gatewayPort);
  configuremeshel();

  switch (settings_.kind) {
  case 1:
    current_ = gateway_.get();
    setnum(kIdKindGateway, 1);
    settext(kIdHost, settings_.gatewayHost);
    setnum(kIdTcpPort, settings_.gatewayPort);
    break;
  case 2:
    current_ = meshel_.get();
    setnum(kIdKindMeshel, 1);
    settext(kIdHost, settings_.meshelHost);
    setnum(kIdTcpPort, settings_.meshelPort);
    break;
  // An unknown stored kind is also turned into 0, because Transaction, releaselocked and
  // applyvisibility compare with 0 to recognise the serial link.
  default:
    settings_.kind = 0;
    current_ = serial_.get();
    setnum(kIdKindCom, 1);
    // The stored index comes from a file and is checked before it picks a name; an index outside
    // the list opens nothing here.
    if (settings_.comPort >= 0 && settings_.comPort < kBrennicPortNames)
      openserial(kLongPortList[settings_.comPort], settings_.rate, 'N');
    break;
  }
  setnum(kIdDeviceAddress, settings_.address);
  select(kIdComPort, settings_.comPort);
  select(kIdRate, settings_.rate);
  settext(kIdMeshelUser, settings_.meshelUser);
  settext(kIdMeshelPassword, settings_.meshelPassword);
  setnum(kIdMeshelTcp, settings_.meshelTcp ? 1 : 0);
  setnum(settings_.base == 1 ? kIdBase1 : kIdBase0, 1);
  applyvisibility();

  pages_[0].reset(CreateGeneralPage(this));
  pages_[1].reset(CreateReadRegsPage(this));
  pages_[2].reset(CreateWriteRegPage(this));
  pages_[3].reset(CreateServerPage(this));
  // A stored page outside 0 to 3 falls back to 1, the Read Registers page.
  const int32_t page = settings_.page >= 0 && settings_.page < 4 ? settings_.page : 1;
  if (page == 0)
    showpage(0);
  else
    select(kIdTabs, page);
  // Selecting a tab normally reaches showpage through newselect, which sets shown_. If it did not,
  // the page is shown here, so one page is always up.
  if (shown_ != page)
    showpage(page);

  // Opening gives the serial link its port name and rate; the closes that follow leave no link
  // open at start. The port name survives the close, so the first transaction still knows where to
  // go.
  fillports(true, true);
  serial_->Close();
  gateway_->Close();
  meshel_->Close();
  showform();
}

BrennicMainForm::~BrennicMainForm() {
  // The pages go first: the server page's connections call Transaction.
  for (auto &page : pages_)
    page.reset();
  // current_ points at one of these three without owning it, so it must not be used from here on.
  meshel_.reset();
  gateway_.reset();
  serial_.reset();
}

// The folder's text is joined as it is, so DataFolder must end with a separator. An application
// name from the OEM text thereby gets a settings file of its own.
std::string BrennicMainForm::settingsPath() const { return DataFolder() + applicationName_ + ".dat"; }

// Hands out a copy made under the lock, so Action can write the file without holding up a
// transaction.
BrennicSettings BrennicMainForm::settings() {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_;
}

qnNet *BrennicMainForm::current() {
  std::lock_guard<std::mutex> guard(lock_);
  return current_;
}

// Takes no lock itself, because newselect calls it with lock_ held.
void BrennicMainForm::meshelidlabel() {
  settext(kIdMeshelIdLabel, settings_.meshelTcp ? "Device ID" : "Driver ID");
  setnum(kIdMeshelId, settings_.meshelId);
}

// Hands over the complete Meshel settings whichever one changed. Outside the constructor the
// caller holds lock_, so that no transaction is using the link meanwhile.
void BrennicMainForm::configuremeshel() {
  meshel_->Configure(settings_.meshelHost, settings_.meshelPort, settings_.meshelUser, settings_.meshelPassword,
                     settings_.meshelId, settings_.meshelTcp != 0);
}

// The rate is an index into kBrennicRates, not a baud value: 0 opens at 9600 baud.
void BrennicMainForm::openserial(const char *name, int32_t rate, char parity) {
  const BrennicRate &r = kBrennicRates[ClampRate(rate)];
  serial_->Open(name, r.baud, kBrennicPortTimeoutMs, parity);
}

// The gateway and Meshel share the host and port fields, so these are refilled whenever the kind
// changes. For the serial kind they receive the Meshel values but are hidden.
void BrennicMainForm::applyvisibility() {
  const int32_t kind = settings_.kind;
  if (kind == 1) {
    settext(kIdHost, settings_.gatewayHost);
    setnum(kIdTcpPort, settings_.gatewayPort);
  } else {
    settext(kIdHost, settings_.meshelHost);
    setnum(kIdTcpPort, settings_.meshelPort);
    setnum(kIdMeshelId, settings_.meshelId);
    setnum(kIdMeshelTcp, settings_.meshelTcp ? 1 : 0);
  }
  for (int32_t id : {kIdHost, kIdTcpPort, kIdTcpPortLabel})
    show(id, kind != 0);
  for (int32_t id : {kIdComPort, kIdRate, kIdAvailablePorts, kIdRateLabel})
    show(id, kind == 0);
  settext(kIdComPortLabel, kind == 0 ? "Comm Port" : "Gateway IP");
  // Relies on the ids from kIdMeshelUser to kIdMeshelId being consecutive and belonging to Meshel
  // alone; a control numbered in between would be shown and hidden with them.
  for (int32_t id = kIdMeshelUser; id <= kIdMeshelId; ++id)
    show(id, kind == 2);
  show(kIdMeshelTcp, kind == 2);
}

// The old page is hidden before shown_ moves on; at the first call shown_ is -1 and nothing is
// hidden. The page starts 20 below the tab control's top to leave the captions visible: a control
// 300 high gives a page 280 high.
void BrennicMainForm::showpage(int32_t index) {
  if (shown_ >= 0 && pages_[shown_])
    pages_[shown_]->Hide();
  shown_ = index;
  {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.page = index;
  }
  if (pages_[index])
    pages_[index]->Show(left(kIdTabs), top(kIdTabs) + 20, width(kIdTabs), height(kIdTabs) - 20);
}

// Looks for the serial link's current port in the new list so that switching lists keeps the
// choice. Without open only the list changes and the link is left alone.
void BrennicMainForm::fillports(bool available, bool open) {
  clear(kIdComPort);
  const std::string current = serial_->GetPortName();
  int32_t chosen = -1;
  int32_t count = 0;
  if (available) {
    std::unique_ptr<SymTable> names(CreateSerialPortList());
    for (int32_t i = 0; i < names->Count(); ++i, ++count) {
      settext(kIdComPort, names->Name(i), kIndexAppend);
      if (chosen < 0 && current == names->Name(i))
        chosen = i;
    }
    // At every start no port is named yet: the first one is taken.
    if (open && chosen < 0 && names->Find("COM1") >= 0)
      chosen = names->Find("COM1");
    if (chosen >= 0)
      select(kIdComPort, chosen);
    if (open && chosen >= 0) {
      const char *name = names->Name(chosen);
      // The name belongs to the local list, which outlives this block. The lock keeps a
      // transaction off the link while its port changes.
      std::lock_guard<std::mutex> guard(lock_);
      serial_->SetPortName(name);
      noPort_ = false;
      openserial(name, settings_.rate, 'N');
    }
  } else {
    for (; count < kBrennicPortNames; ++count) {
      settext(kIdComPort, kLongPortList[count], kIndexAppend);
      if (chosen < 0 && current == kLongPortList[count])
        chosen = count;
    }
    if (chosen >= 0)
      select(kIdComPort, chosen);
  }
  settext(kIdComPort, "Undefined", kIndexAppend);
  // count is the number of names added and so the position of "Undefined": 6 after six available
  // ports, 15 after the full list.
  if (chosen < 0)
    select(kIdComPort, count);
}

// Waits for a running transaction, then switches, so a request never changes link halfway. Closing
// the other links gives back, for instance, the serial port when the user moves to the gateway.
void BrennicMainForm::setkind(int32_t kind) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.kind = kind;
  current_ = kind == 1 ? static_cast<qnNet *>(gateway_.get())
                       : kind == 2 ? static_cast<qnNet *>(meshel_.get()) : static_cast<qnNet *>(serial_.get());
  for (qnNet *link : {static_cast<qnNet *>(serial_.get()), static_cast<qnNet *>(gateway_.get()),
                      static_cast<qnNet *>(meshel_.get())})
    if (link != current_)
      link->Close();
}

int32_t BrennicMainForm::RegisterBase() {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_.base;
}

// The caller must hold lock_; Transaction uses this because calling ReleaseComm there would lock
// twice. Only the serial port is given up: the gateway and Meshel links stay open, which preserves
// a Meshel login between requests.
void BrennicMainForm::releaselocked() {
  if (settings_.kind == 0)
    serial_->ClosePort();
}

void BrennicMainForm::ReleaseComm() {
  std::lock_guard<std::mutex> guard(lock_);
  releaselocked();
}

void BrennicMainForm::showtext(int32_t id, std::string text) {
  if (std::this_thread::get_id() == guiThread_) {
    settext(id, text.c_str());
    return;
  }
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(textLock_);
    // Tested under the same lock as the insertion: a queue that was not empty already has a
    // message on its way. Three texts queued before the window reacts need one post.
    first = texts_.empty();
    texts_.emplace_back(id, std::move(text));
  }
  if (first)
    post(kShowTexts, 0);
}

void BrennicMainForm::usermsg(intptr_t first, intptr_t) {
  if (first != kShowTexts)
    return;
  // Swapping the queue out lets the fields be set without textLock_, and the next text queued
  // posts a new message. The order is kept, so the latest text for a field wins.
  std::deque<std::pair<int32_t, std::string>> texts;
  {
    std::lock_guard<std::mutex> guard(textLock_);
    texts.swap(texts_);
  }
  for (const auto &[id, text] : texts)
    settext(id, text.c_str());
}

// Works in three steps: it clears the old answer, runs the request under lock_, then shows both
// texts after the lock is released. The caller owns the result.
MBResult *BrennicMainForm::Transaction(const uint8_t *pdu, int32_t length, int32_t address) {
  showtext(kIdAnswer, "");
  std::string request;
  std::string answer;
  MBResult *result = nullptr;
  {
    // One transaction at a time on the link, whoever calls.
    std::lock_guard<std::mutex> guard(lock_);
    // An address below 1 asks for the one set in the window: with 5 stored, 0 goes out as 5. The
    // range check comes afterwards and so covers the stored address too.
    if (address < 1)
      address = settings_.address;
    if (address < 0 || address > 255) {
      // A unit address is one byte: another number is refused, not cut to its low byte.
      char refused[80];
      std::snprintf(refused, sizeof refused, "Device address %d is outside 0 to 255", address);
      result = CreateMBResultError(refused, 3);
    } else if (settings_.kind == 0 && noPort_) {
      result = CreateMBResultError("No port selected", 4);
    } else {
      result = current_->Transact(address, pdu, length, 1, kBrennicTransactionMs);
    }
    // Two digits stand for each byte, so the limit of 1023 characters would cut within the 512th
    // byte.
    request = HexBytesText(pdu, length);
    if (request.size() > kRequestTextSize)
      request.resize(kRequestTextSize);
    // Status 1 alone counts as success; any other one shows the error text and releases a serial
    // port, so the next request starts afresh.
    if (result->GetStatus() != 1) {
      char text[400];
      std::snprintf(text, sizeof text, "len=%d Comm Error: %s", result->GetPDULength(), result->GetErrorText());
      answer = text;
      releaselocked();
    } else {
      int rxLength = 0;
      // The received bytes belong to the link and the next transaction may replace them, so they
      // are turned into text before the lock is released.
      const uint8_t *rx = current_->GetLastRx(rxLength);
      answer = HexBytesText(rx, rxLength);
    }
  }
  showtext(kIdRequest, std::move(request));
  showtext(kIdAnswer, std::move(answer));
  return result;
}

bool BrennicMainForm::Action(int32_t id) {
  switch (id) {
  case kIdSaveClose: {
    const std::vector<uint8_t> bytes = BrennicSettingsBytes(settings());
    WriteSettingsFile(settingsPath(), bytes.data(), bytes.size());
    // The pages keep theirs in files of their own (the Server Gateway page's
    // user and password among them), as they stand now.
    for (auto &page : pages_)
      if (page)
        page->SaveSettings();
    close();
    return true;
  }
  // Leaves without writing any file, so changes made since the last save are lost.
  case 2:
    close();
    return true;
  default:
    return Form::Action(id);
  }
}

bool BrennicMainForm::newselect(int32_t id, int32_t sx, int32_t select) {
  switch (id) {
  case kIdTabs:
    if (sx >= 0 && sx < 4 && sx != shown_)
      showpage(sx);
    break;
  case kIdKindCom:
  case kIdKindGateway:
  case kIdKindMeshel:
    // Acts only for the button being switched on, not for the one switched off, so a change of
    // kind is handled once.
    if (select) {
      setkind(id == kIdKindCom ? 0 : id == kIdKindGateway ? 1 : 2);
      applyvisibility();
    }
    break;
  case kIdBase0:
  case kIdBase1:
    if (select) {
      std::lock_guard<std::mutex> guard(lock_);
      settings_.base = id == kIdBase1 ? 1 : 0;
    }
    break;
  case kIdRate:
    if (sx >= 0 && sx < static_cast<int32_t>(std::size(kBrennicRates))) {
      std::lock_guard<std::mutex> guard(lock_);
      settings_.rate = sx;
      // The port the list shows, which after a start is not the stored one
      // until the user picks a port; with "Undefined" no port opens.
      if (!noPort_)
        openserial(serial_->GetPortName(), sx, kBrennicRates[sx].parity);
    }
    break;
  case kIdAvailablePorts:
    // Passes open as false: ticking the box changes the list, not the port in use.
    fillports(select != 0, false);
    break;
  case kIdMeshelTcp: {
    std::lock_guard<std::mutex> guard(lock_);
    settings_.meshelTcp = select ? 1 : 0;
    meshelidlabel();
    configuremeshel();
    break;
  }
  default:
    break;
  }
  return true;
}

// The lock is held throughout, so a transaction sees the settings and the link either before or
// after the change. A missing text counts as empty.
bool BrennicMainForm::newvalue(int32_t id, FormValue *value, int32_t sx) {
  const char *text = value && value->text() ? value->text() : "";
  std::lock_guard<std::mutex> guard(lock_);
  switch (id) {
  case kIdDeviceAddress:
    // Text that is no number gives 0. The range is not checked here: 300 is stored and refused by
    // Transaction when a request is sent.
    settings_.address = std::atoi(text);
    break;
  case kIdHost:
  case kIdTcpPort:
    // The same two fields serve both network links, so the kind decides whose settings receive the
    // text.
    if (settings_.kind == 1) {
      if (id == kIdHost)
        CopyText(settings_.gatewayHost, sizeof settings_.gatewayHost, text);
      else
        settings_.gatewayPort = std::atoi(text);
      gateway_->SetAddress(settings_.gatewayHost, settings_.gatewayPort);
    } else {
      if (id == kIdHost)
        CopyText(settings_.meshelHost, sizeof settings_.meshelHost, text);
      else
        settings_.meshelPort = std::atoi(text);
      configuremeshel();
    }
    break;
  case kIdMeshelUser:
    CopyText(settings_.meshelUser, sizeof settings_.meshelUser, text);
    configuremeshel();
    break;
  case kIdMeshelPassword:
    CopyText(settings_.meshelPassword, sizeof settings_.meshelPassword, text);
    configuremeshel();
    break;
  case kIdMeshelId:
    settings_.meshelId = std::atoi(text);
    configuremeshel();
    break;
  case kIdComPort:
    // "Undefined" (past the named ports) names no port: nothing opens, and
    // the serial link stays closed until a named port is chosen.
    if (sx >= 0 && std::strcmp(text, "Undefined") != 0 && sx < kBrennicPortNames) {
      serial_->SetPortName(text);
      settings_.comPort = sx;
      noPort_ = false;
      openserial(kLongPortList[sx], settings_.rate, 'N');
    } else if (sx >= 0) {
      // Storing "Undefined" as the port name makes a later fillports find no match and select that
      // entry again.
      serial_->SetPortName(text);
      serial_->ClosePort();
      noPort_ = true;
    }
    break;
  default:
    break;
  }
  return true;
}

bool BrennicAppStart(const RcDataResource *oemData) {
  std::string error;
  if (!wsInit(error)) {
    std::printf("wsInit error: %s\n", error.c_str());
    std::fflush(stdout);
    return false;
  }
  if (!oemData) {
    std::printf("oemInit error: %s\n", "Read OEM RCData Error:");
    std::fflush(stdout);
    return false;
  }
  // Static because theApplicationName keeps pointing at it after this function returns.
  static char applicationName[256];
  CopyText(applicationName, sizeof applicationName, "Brennic");
  // The copy supplies the closing zero that the resource bytes need not have.
  const std::string text(oemData->bytes.begin(), oemData->bytes.end());
  std::unique_ptr<LogNameMgr> oem(CreateLogNameMgrFromText(text.c_str()));
  const char *name = oem ? oem->Get("ApplicationName") : nullptr;
  // An empty or blank name keeps "Brennic": for two spaces both strspn and strlen give 2.
  if (name && std::strspn(name, " \t\r\n") != std::strlen(name))
    CopyText(applicationName, sizeof applicationName, name);
  theApplicationName = applicationName;
  SetProgramName("brennic");
  // SIGTERM and SIGINT leave through Close, which keeps the settings.
  SetQuitSignalAction([] {
    // Returns right after the first main window found, since closing it may change the list being
    // walked.
    for (int i = 0; i < theOpenDialogList.count(); ++i)
      if (auto *window = dynamic_cast<BrennicMainForm *>(theOpenDialogList.at(i)->form)) {
        window->Action(kIdSaveClose);
        return true;
      }
    return false;
  });
  new BrennicMainForm(applicationName);
  return true;
}

bool BrennicAppInit(const char * /*commandLine*/) {
  return BrennicAppStart(ProgramResources().FindRcData(kBrennicOemData));
}
