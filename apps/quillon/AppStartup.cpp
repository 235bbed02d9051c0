// The main program's start-up and leaving (see AppStartup.h for the order).
#include "quillon/AppStartup.h"

#include "account/AccountMgr.h"
#include "accountcore/CloudHistAsyncFetchImpl.h"
#include "base/AppMsgLog.h"
#include "base/ApplicationName.h"
#include "base/BlobCipher.h"
#include "base/EthernetAdapters.h"
#include "base/FileServices.h"
#include "base/LEDManager.h"
#include "base/MsgMgr.h"
#include "base/ProgramFolders.h"
#include "cloud/CloudRTFactories.h"
#include "cloud/EmailerImpl.h"
#include "cloud/ServerHosts.h"
#include "cloud/UDPVNodeMgr.h"
#include "cloud/UdpIDclient.h"
#include "cloud/UdpIDserver.h"
#include "esp32dialogs/EspMqttSettingsDlg.h"
#include "esp32rt/EspRTFactories.h"
#include "forms/Cctrl.h"
#include "forms/CommonDialogs.h"
#include "forms/OpenDialogList.h"
#include "graphics/Viewerqn.h"
#include "net/BluetoothStack.h"
#include "net/FileSet.h"
#include "net/HTTPServer.h"
#include "net/MsgMgrTransportUDP.h"
#include "net/UdpSocket.h"
#include "net/voBtServer.h"
#include "project/ProjectMgr.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "nodepages/NodePages.h"
#include "pageeditor/DevHistqn.h"
#include "pageeditor/ItemPasteBuffer.h"
#include "pageeditor/PageEditor.h"
#include "pageeditor/RecListPicker.h"
#include "pageeditor/ViewEditorqn.h"
#include "platform/ResourceSet.h"
#include "progeditor/BlkPasteBuffer.h"
#include "progeditor/DevProgqn.h"
#include "progeditor/ProgramPage.h"
#include "progeditor/ProgramPrinter.h"
#include "progeditor/ProqnContents.h"
#include "progeditor/Timeline.h"
#include "project/AppSelections.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "runtime/HistRecorder.h"
#include "runtime/LocalControllerPassword.h"
#include "runtime/RunTimeFactories.h"
#include "shell/MainWindow.h"
#include "shell/MainWindowPages.h"
#include "shell/ProgramPrint.h"
#include "shell/QNMainForm.h"
#include "shellcore/OemConfig.h"
#include "simulator/SimulatorFactories.h"
#include "webviewer/PageSources.h"
#include "webviewer/ViewerServer.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// An editor's custom control until its library registers the real factory
// at this place of the table: it makes nothing, so the control stays the
// framework's plain one.
class EditorControlStandIn final : public CctrlFactory {
public:
  Cctrl *create(int32_t, CctrlWidget *, intptr_t) override { return nullptr; }
};

// What start-up made, in the order it made it; AppExit releases it backwards,
// but for the servers, whose threads log: they end before the log.
struct StartupHolders {
  std::unique_ptr<UdpIDserver> identityServer;
  std::unique_ptr<HTTPServer> httpServer;
  std::unique_ptr<FileSet> staticFiles;
  std::unique_ptr<qnViewerServerMgr> viewerServer;
  std::unique_ptr<FileSet> pageSources;
  std::unique_ptr<AppMsgLog> logger;
  bool monitorStarted = false;
  bool recorderMade = false;
  bool emailerMade = false;
  bool vnodeClientMade = false;
  std::unique_ptr<voEthernetInterface> netInterface;
  bool btServerStarted = false;
  bool blockClipboardMade = false;
  bool itemClipboardMade = false;
  // What went wrong before the log existed; written after "Started.".
  std::vector<std::string> notes;
};

StartupHolders &Holders() {
  static StartupHolders holders;
  return holders;
}

// A line of start-up's log: to the application log once it exists (and so to
// the monitor), kept for it until then; always on standard error too.
void StartupNote(const std::string &line) {
  std::fprintf(stderr, "%s: %s\n", kStartupLogSource, line.c_str());
  StartupHolders &h = Holders();
  if (GetAppMsgLog())
    AppLogPrintf(kAppLogW, kStartupLogSource, "%s", line.c_str());
  else
    h.notes.push_back(line);
}

// The services and run-time factories the project uses, once the OEM
// configuration is known.
void InstallProjectServices() {
  const ServerHostOemTexts texts{NCCloudDNS, ViewerServerDNS, HistCloudServerDNS, PellowServerDNS,
                                 UDPCloudServerDNS};
  SetServerHostOemTexts(texts);
  std::string error;
  if (!LoadBlobCipherKey(&error))
    StartupNote("Blob cipher key not loaded: " + error);
  std::string support;
  if (theAppSelections->Get("SupportEmailAddress", support))
    SetSupportEmailAddress(support.c_str());
  InstallControllerDefServices();
  // One table from every run-time library, installed once.
  ControllerRTFactories table;
  AddRunTimeFactories(table);
  AddCloudRTFactories(table);
  AddEspRTFactories(table);
  SetControllerRTFactories(table);
  // Controllers recorded in the cloud fetch their cloud history through it.
  InstallCloudHistAsyncFetch();
  InstallCommRTDevFactory();
  InstallSimulatorFactories();
}

void StartServers(StartupHolders &h, int32_t port) {
  SetLocalHttpPort(port);
  const int32_t idPort = port + kUdpIdServerPortOffset;
  // Other instances on this host find this one through it; bound to every
  // interface it would answer any host with 66 times the bytes it was sent.
  h.identityServer.reset(UdpIDserverFactory(idPort, kQuillonIdentity, kQuillonIdentityVersion, "127.0.0.1"));
  if (h.identityServer && h.identityServer->LocalPort() == 0)
    h.identityServer.reset();
  if (!h.identityServer)
    StartupNote("Identity server not started on port " + std::to_string(idPort));

  h.httpServer.reset(CreateHTTPServer(GetLocalHttpPort(), "localhost", ""));
  h.staticFiles.reset(CreateFileSet(StaticPageFolder().c_str()));
  // The page templates the web viewer's page generator reads.
  h.pageSources.reset(CreateFileSet(PageSourceFolder().c_str()));
  SetPageSourcesFileSet(PageSourceFileSet());
  // 10: the web viewer's server manager serves the HTTP server from now on:
  // images and static files at once, the pages once a preview starts it. A
  // server that cannot start now is kept: the preview tries it again and
  // shows its text.
  if (h.httpServer) {
    h.viewerServer.reset(CreateqnViewerServerMgr(h.httpServer.get(), h.staticFiles.get()));
    SetViewerServerMgr(h.viewerServer.get());
    char *error = nullptr;
    if (!h.httpServer->Start(&error, h.viewerServer->Receiver()))
      StartupNote("HTTP server not started on port " + std::to_string(GetLocalHttpPort()) + ": " +
                  (error ? error : ""));
  }
}

void StartLogging(StartupHolders &h) {
  h.logger.reset(CreatePellowLogger());
  SetAppMsgLog(h.logger.get());
  h.monitorStarted = TheMsgMgr->Start(
      CreateMsgMgrTransportUDP(theApplicationName, "localhost", GetMonitorPort()));
  AppLogPrintf(kAppLogI, kStartupLogSource, "Started.");
  for (const std::string &line : h.notes)
    AppLogPrintf(kAppLogW, kStartupLogSource, "%s", line.c_str());
  h.notes.clear();
}

constexpr int32_t kTimelineControlId = 1396;

void RegisterEditorControls() {
  // Each editor's library puts its registration at its place here:
  // RegisterTimelineCtrlFactory (1396, landed), RegisterDevTmplqnFactory (1047, landed),
  // RegisterDevProgqnFactory (2138, landed), RegisterDevHistqnFactory (1928, landed),
  // RegisterViewEditorqnFactory (128, landed), RegisterViewerqn (129).
  static EditorControlStandIn standIns[std::size(kEditorControlIds)];
  for (size_t i = 0; i < std::size(kEditorControlIds); ++i) {
    if (kEditorControlIds[i] == kProgramCanvasId)
      RegisterDevProgqnFactory();
    else if (kEditorControlIds[i] == kTimelineControlId)
      RegisterTimelineCtrlFactory(&kEditorControlIds[i], 1);
    else if (kEditorControlIds[i] == kHardwarePictureControl)
      RegisterDevTmplqnFactory(kHardwarePictureControl);
    else if (kEditorControlIds[i] == kPageCanvasId)
      RegisterViewEditorqnFactory();
    else if (kEditorControlIds[i] == kViewerqnControlId)
      RegisterViewerqn(kViewerqnControlId);
    else if (kEditorControlIds[i] == kDevHistqnControlId)
      RegisterDevHistqnFactory(kDevHistqnControlId);
    else
      RegisterCctrlFactory(&standIns[i], kEditorControlIds[i]);
  }
}

// A text of the OEM configuration's KEY=VALUE lines named by
// QUILLON_OEM_OVERRIDE is laid over the built-in one, key by key: how a
// check reaches what the shipped text turns off (the viewer pages).
void ApplyOemOverride() {
  const char *path = std::getenv("QUILLON_OEM_OVERRIDE");
  std::vector<uint8_t> bytes;
  if (!path || !*path || !ReadFileBytes(path, bytes))
    return;
  ApplyOemConfigText(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  StartupNote(std::string("OEM settings from ") + path);
}

// Whether this host can open Bluetooth sockets at all.
bool HaveBluetooth() {
  std::unique_ptr<BluetoothSockets> sockets(CreateRfcommSockets());
  const int fd = sockets->OpenStream();
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

} // namespace

int32_t FindLocalHttpPort(int32_t first) {
  int32_t port = first;
  for (int32_t asked = 0; asked < kPortSearchQueries; ++asked) {
    UdpSocket *socket = CreateUdpSocket(0);
    uint32_t value = 0;
    const char *error = nullptr;
    if (!socket || !UdpIdQuery("localhost", port + kUdpIdServerPortOffset, &value, &error, nullptr, socket))
      return port;
    ++port;
  }
  return port;
}

std::string StaticPageFolder() { return InstalledResourceFolder() + "StaticPageSources/"; }
std::string PageSourceFolder() { return InstalledResourceFolder() + "PageSources/"; }

UdpIDserver *LocalIdentityServer() { return Holders().identityServer.get(); }
HTTPServer *LocalHttpServer() { return Holders().httpServer.get(); }
FileSet *StaticFileSet() { return Holders().staticFiles.get(); }
FileSet *PageSourceFileSet() { return Holders().pageSources.get(); }

bool AppInit(const char *commandLine) { return AppInitWith(commandLine, ProgramResources()); }

bool AppInitWith(const char *commandLine, const ResourceSet &resources) {
  StartupHolders &h = Holders();
  SetProgramName("quillon");
  // 1, 2
  SetLocalControllerPassword("");
  CreateLEDManager();
  // 3
  std::string detail;
  if (!ReadOemConfig(detail, resources)) {
    ErrorDialog("OEM Initialization error", detail.c_str(), nullptr, 0);
    return false;
  }
  ApplyOemOverride();
  InstallProjectServices();
  // The web viewer's threads read the open project's pages on this thread.
  SetProjectThreadPoster(PostToGuiThread);
  // 4 ... 10
  StartServers(h, FindLocalHttpPort(GetLocalHttpFirstPort()));
  // 11
  StartLogging(h);
  // 12
  CreateHistRecorder();
  h.recorderMade = true;
  // 13
  h.emailerMade = EmailerFactory(GetNotificationsServerHost()) != nullptr;
  // 14
  h.vnodeClientMade = VNodeClientFactory(GetUdpCloudHost(), MakeInstanceTag("QN")) != nullptr;
  // 15
  h.netInterface.reset(CreatevoEthernetInterface());
  SetvoNetInterface(h.netInterface.get());
  // 16, 17: the node pages go into the main window's page table first
  RegisterEditorControls();
  // The page editor's record-list picker, for the ESP32 MQTT settings
  // dialog's point list button (in topic mode).
  SetRecListPicker([](Form &parent, ControllerDef &controller, CordList &points, int32_t flag, const char *text) {
    return ShowRecListPicker(&parent, controller, points, flag == kRecListTopicMode, text);
  });
  InstallNodePages(TheMainWindowPages());
  // The Account menu's Login and Logout.
  FillAccountEntries(TheMainWindowPages());
  // The page editor's entries (the new page-item clipboard on closing a project).
  InstallPageEditor(TheMainWindowPages());
  if (!CreateMainWindow(commandLine))
    StartupNote("Main window not made");
  // 18: the block clipboard, which the main window asks for "Paste Blocks",
  // and the program model that Print Program prints (printing writes
  // nothing, so the model has no owner) with the diagram printer that
  // draws it.
  SetBlockClipboard(CreateBlkPasteBuffer());
  h.blockClipboardMade = true;
  // The page-item clipboard, which the main window asks for "Paste Items"
  // through an adapter that follows the buffer replaced on every project change.
  CreateItemPasteBuffer();
  SetItemClipboard(&ItemPasteBufferState());
  h.itemClipboardMade = true;
  TheProgramPrinting().createContents = [](DeviceDef &device, int32_t) -> std::unique_ptr<ProgramPrintContents> {
    return CreateProqnContents(&device, nullptr);
  };
  TheProgramPrinting().print = PrintProgramPage;
  // 19
  if (HaveBluetooth())
    h.btServerStarted = StartBtServer();
  else
    StartupNote("Bluetooth server not started: no Bluetooth on this host");
  return true;
}

void AppExit() {
  StartupHolders &h = Holders();
  // Work posted from now on finds no loop to run it.
  SetProjectThreadPoster(nullptr);
  if (h.btServerStarted)
    StopBtServer();
  h.btServerStarted = false;
  if (h.blockClipboardMade) {
    TheProgramPrinting().createContents = nullptr;
    TheProgramPrinting().print = nullptr;
    SetBlockClipboard(nullptr);
    TheBlkPasteBuffer() = RefHolder<BlkPasteBuffer>();
  }
  h.blockClipboardMade = false;
  if (h.itemClipboardMade) {
    SetItemClipboard(nullptr);
    TheItemPasteBuffer() = RefHolder<ItemPasteBuffer>();
  }
  h.itemClipboardMade = false;
  SetRecListPicker(nullptr);
  // The virtual-node client and the e-mailer send through the interface: it
  // goes after them.
  if (h.vnodeClientMade)
    ResetVNodeClient();
  h.vnodeClientMade = false;
  if (h.emailerMade)
    ResetEmailer();
  h.emailerMade = false;
  if (h.netInterface) {
    SetvoNetInterface(BLANKvoNetInterface());
    h.netInterface.reset();
  }
  if (h.recorderMade)
    ReleaseHistRecorder();
  h.recorderMade = false;
  // The servers' threads log through the application log: they end before
  // it goes, though they were made before it. The server stops before its
  // receiver goes, and the manager's queue threads end before the files
  // they serve.
  if (h.httpServer)
    h.httpServer->Stop();
  SetViewerServerMgr(nullptr);
  h.viewerServer.reset();
  SetPageSourcesFileSet(nullptr);
  h.pageSources.reset();
  h.staticFiles.reset();
  h.httpServer.reset();
  h.identityServer.reset();
  if (h.logger) {
    AppLogPrintf(kAppLogI, kStartupLogSource, "Stopped.");
    SetAppMsgLog(nullptr);
    h.logger.reset();
  }
  if (h.monitorStarted)
    TheMsgMgr->Stop();
  h.monitorStarted = false;
  h.notes.clear();
}
