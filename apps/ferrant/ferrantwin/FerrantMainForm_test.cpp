// The uploader's main form as a user drives it: the connection kinds and
// their panels, the serial port on a pty, the ESP32 link against the fake
// controller, the job log with its day file, Copy to File, and the settings
// written when the form closes.
#include "ferrantwin/FerrantMainForm.h"
#include "ferrantwin/FerrantDeviceJobs.h"

#include "base/ApplicationName.h"
#include "base/FilePath.h"
#include "base/TestPeer.h"
#include "esp32/KelvarFake_test.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "net/SerialPorts.h"
#include "net/UDPVNodeCli.h"
#include "net/SerialTestPeers.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "project/COMMPortDef.h"
#include "runtime/CommNet.h"
#include "runtime/GatewayNet.h"
#include "runtime/ServerGatewayNet.h"
#include "runtime/qnNet.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QMessageBox>
#include <QWidget>

#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Control ids of the ESP32 panel, looked up in the form that Panel(kFerrantEsp) returns. An id is
// only meaningful together with its form: the serial panel uses 1136 too, for its list of COM
// ports.
constexpr int32_t kIdEspAddressField = 1332;
constexpr int32_t kIdEspConnectField = 1333;
constexpr int32_t kIdEspPortField = 1136;
constexpr int32_t kIdEspPassword = 1401;
constexpr int32_t kIdEspCloudBox = 1050;
constexpr int32_t kIdEspFindButton = 1023;

// Fixture that drives a real main form through the harness. The settings file and QUILLON_HOME
// both lie in a temporary folder, so a test starts without stored settings unless it calls Store.
// The order of the members matters: folder has to exist before home reads its path, and it is
// destroyed after home.
class FerrantWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The pause is static and outlives the test, so TearDown sets it back to kTransactPauseMs.
    qnNet::SetTransactPause(0);
    theApplicationName = "Ferrant";
    SetvoNetInterface(Ethernet());
    InstallFerrantJobs();
  }
  void TearDown() override {
    // Takes the first entry again and again instead of walking the list, because closing a form
    // shrinks it. A form that refused to close would keep this loop running.
    while (theOpenDialogList.count() > 0)
      theOpenDialogList.at(0)->form->close();
    harness.settle();
    SetEspControllerSearch({});
    InstallFerrantJobs(); // a test may have put a job of its own on a button
    qnNet::SetTransactPause(qnNet::kTransactPauseMs);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  }
  // Built on the first call and kept until the process ends, so the pointer handed to
  // SetvoNetInterface stays valid from one test to the next.
  static voNetInterface *Ethernet() {
    static std::unique_ptr<voEthernetInterface> ethernet(CreatevoEthernetInterface());
    return ethernet.get();
  }

  std::string SettingsPath() const { return folder / "Ferrant.dat"; }
  // Has to run before Open, since the form reads the settings file while it is being built. The
  // assertion leaves only this helper; the calling test goes on.
  void Store(const FerrantSettings &settings) { ASSERT_TRUE(SaveFerrantSettings(SettingsPath(), settings)); }
  // Opens a form on whatever the settings file holds at that moment. The fixture does not delete
  // the form; the test closes it or leaves that to TearDown.
  FerrantMainForm *Open(FerrantOem oem = FerrantOem()) {
    window = new FerrantMainForm(oem, SettingsPath());
    harness.settle();
    return window;
  }
  // Returns the panel of a kind whether or not it is the one shown. Valid only after Open.
  Form &Panel(int32_t kind) { return window->panelOf(kind)->form(); }
  // Empties the field first, so that the typed text replaces the old value instead of joining it.
  // The tab at the end leaves the field, as a user does when finished with it.
  void Retype(Form &form, int32_t id, const std::string &text) {
    form.settext(id, "");
    ASSERT_TRUE(harness.type(form, id, text + "\t"));
  }

  TempFolder folder;
  ScopedEnv home{"QUILLON_HOME", folder.Path()};
  FormHarness harness;
  FerrantMainForm *window = nullptr;
};

TEST_F(FerrantWindowTest, FirstStartShowsTheSerialPanelAndRendersForReview) {
  Open();
  EXPECT_EQ(window->intl()->window()->windowTitle().toStdString(), "Ferrant V636");
  EXPECT_TRUE(harness.checked(*window, kIdKindSerial));
  EXPECT_FALSE(harness.visible(*window, kIdKindServerGateway));
  EXPECT_TRUE(harness.visible(*window, kIdKindEsp));
  EXPECT_EQ(harness.text(*window, kIdKindEsp), "ESP UDP Gateway");
  Form &serial = Panel(kFerrantSerial);
  EXPECT_TRUE(serial.intl()->window()->isVisible());
  // The serial panel offers a fixed list of names, not the ports present on the machine, so these
  // counts hold anywhere.
  const std::vector<std::string> ports = harness.entries(serial, 1136);
  ASSERT_EQ(ports.size(), 255u);
  EXPECT_EQ(ports.front(), "COM1");
  EXPECT_EQ(ports.back(), "COM255");
  EXPECT_EQ(harness.text(serial, 1136), "COM1");
  // The last text reads 115000, but choosing that row stores 115200, as a later test checks. The
  // stored rate therefore cannot be had by parsing the text.
  EXPECT_EQ(harness.entries(serial, 1017), (std::vector<std::string>{"9600", "19200", "38400", "57600", "115000"}));
  EXPECT_EQ(harness.entries(serial, 1060), (std::vector<std::string>{"None", "Even", "Odd"}));

  const std::string review = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/";
  MakeFolders(review.c_str());
  EXPECT_TRUE(FormHarness::render(*window, review + "ferrant_main_serial.png"));
  for (int32_t kind : {kFerrantMBGateway, kFerrantServerGateway, kFerrantEsp}) {
    window->settings().commKind = kind;
    // The server gateway's radio is hidden and cannot be pressed. For that kind the gateway's
    // radio is pressed and the outcome ignored, and the newselect call below delivers the choice
    // directly.
    ASSERT_TRUE(harness.press(*window, kind == kFerrantEsp ? kIdKindEsp : kIdKindGateway) ||
                kind == kFerrantServerGateway);
    window->newselect(kind == kFerrantServerGateway ? kIdKindServerGateway : kind == kFerrantEsp ? kIdKindEsp
                                                                                                : kIdKindGateway,
                      0, 1);
    harness.settle();
    EXPECT_TRUE(FormHarness::render(*window, review + "ferrant_main_kind" + std::to_string(kind) + ".png"));
  }
}

TEST_F(FerrantWindowTest, TheEspChoiceHidesOnlyWhenTheOemSaysSo) {
  FerrantOem oem;
  // A default FerrantOem shows the choice, as the first-start test checks, so only this flag can
  // be what hides it.
  oem.espChoiceVisible = false;
  Open(oem);
  EXPECT_FALSE(harness.visible(*window, kIdKindEsp));
}

TEST_F(FerrantWindowTest, AStoredKindPicksItsPanelAndTransport) {
  struct Case {
    int32_t kind;
    int32_t radio;      // checked
    int32_t panelKind;  // shown
    bool transport;     // EnsureTransport sets one
  } cases[] = {{kFerrantSerial, kIdKindSerial, kFerrantSerial, true},
               {kFerrantMBGateway, kIdKindGateway, kFerrantMBGateway, true},
               // The server gateway's radio stays hidden, but its panel and
               // transport are used.
               {kFerrantServerGateway, kIdKindServerGateway, kFerrantServerGateway, true},
               // Another value shows the serial panel and keeps the transport.
               {7, kIdKindSerial, kFerrantSerial, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    FerrantSettings stored;
    stored.commKind = c.kind;
    stored.comm->GetPortSettings()->GetSerial()->SetPortName("COM254");
    // COM254 leads to a path that does not exist, yet the serial case still expects
    // EnsureTransport to succeed. True therefore means that a transport was set up, not that the
    // port could be opened.
    SetCommPortPath("COM254", (folder / "no-such-port").c_str());
    Store(stored);
    Open();
    EXPECT_TRUE(harness.checked(*window, c.radio));
    EXPECT_FALSE(harness.visible(*window, kIdKindServerGateway));
    EXPECT_EQ(window->panel(), window->panelOf(c.panelKind));
    EXPECT_TRUE(Panel(c.panelKind).intl()->window()->isVisible());
    EXPECT_EQ(window->EnsureTransport(), c.transport);
    // A new form has no transport, so for kind 7, which picks none, current() is still null. The
    // casts bring the different transport classes to one type for the conditional.
    qnNet *expected = c.kind == kFerrantSerial          ? static_cast<qnNet *>(window->serial())
                      : c.kind == kFerrantMBGateway     ? static_cast<qnNet *>(window->gateway())
                      : c.kind == kFerrantServerGateway ? static_cast<qnNet *>(window->serverGateway())
                                                        : nullptr;
    EXPECT_EQ(window->current(), expected);
    // Closing writes the settings file. It has to happen before the next pass calls Store, or the
    // old form would overwrite the settings of the next case.
    window->close();
    harness.settle();
    SetCommPortPath("COM254", nullptr);
  }
}

TEST_F(FerrantWindowTest, TheSerialPortOpensAtTheChosenRate) {
  serialtest::PtyPair pty;
  SKIP_WITHOUT_PEER(pty.Ready(), "socat");
  // Maps the port name to one end of the pty before the form is used, so that choosing COM3
  // reaches the pty and no real port.
  SetCommPortPath("COM3", pty.A().c_str());
  Open();
  Form &serial = Panel(kFerrantSerial);
  // Rows count from zero and the list starts at COM1, so row 2 is COM3. In the same way row 2 of
  // the rates is 38400 and row 1 of the parities is Even.
  ASSERT_TRUE(harness.choose(serial, 1136, 2)); // COM3
  ASSERT_TRUE(harness.choose(serial, 1017, 2)); // 38400
  ASSERT_TRUE(harness.choose(serial, 1060, 1)); // Even
  SerialPortDef *settings = window->settings().comm->GetPortSettings()->GetSerial();
  EXPECT_STREQ(settings->GetPortName(), "COM3");
  EXPECT_EQ(settings->GetBaudRate(), 38400);
  EXPECT_EQ(settings->GetParity(), 'E');
  ASSERT_TRUE(window->EnsureTransport());
  // One request, so that the port is open whatever the transport defers.
  const uint8_t read[] = {3, 0, 0, 0, 1};
  // The request is a Modbus read of one holding register from address 0. Its outcome does not
  // matter here; the pointer only takes ownership of the result.
  std::unique_ptr<MBResult> result(window->current()->Transact(1, read, 5, 1, 100));
  // Asks the terminal itself for its rate while the form still holds the port, which shows that
  // the setting reached the device and not just the settings object.
  const auto stty = RunPeer("stty -a -F " + pty.A());
  ASSERT_TRUE(stty.has_value());
  EXPECT_NE(stty->find("speed 38400"), std::string::npos) << *stty;
  // A pseudo terminal keeps the rate but drops the parity bits whatever the
  // transport asks (the kernel clears PARENB on ptys), so the parity letter
  // is checked above in the settings the transport was opened with.
  SetCommPortPath("COM3", nullptr);
}

TEST_F(FerrantWindowTest, SerialPanelKeepsANameOutsideItsListAndStoresTheRates) {
  FerrantSettings stored;
  // COM300 lies beyond the last entry, COM255, so the list has no row for it.
  stored.comm->GetPortSettings()->GetSerial()->SetPortName("COM300");
  Store(stored);
  Open();
  Form &serial = Panel(kFerrantSerial);
  // The box stays blank, but the stored name must survive. Merely opening the form must not
  // replace a port the list cannot show; only a choice by the user does, as at the end of this
  // test.
  EXPECT_EQ(harness.text(serial, 1136), "");
  EXPECT_STREQ(window->settings().comm->GetPortSettings()->GetSerial()->GetPortName(), "COM300");
  ASSERT_TRUE(harness.choose(serial, 1017, 4)); // "115000"
  EXPECT_EQ(window->settings().comm->GetPortSettings()->GetSerial()->GetBaudRate(), 115200);
  ASSERT_TRUE(harness.choose(serial, 1060, 2));
  EXPECT_EQ(window->settings().comm->GetPortSettings()->GetSerial()->GetParity(), 'O');
  // Row 6 is COM7, and it replaces the COM300 that was kept until now.
  ASSERT_TRUE(harness.choose(serial, 1136, 6));
  EXPECT_STREQ(window->settings().comm->GetPortSettings()->GetSerial()->GetPortName(), "COM7");
}

TEST_F(FerrantWindowTest, GatewayPanelsWriteTheirSettings) {
  Open();
  ASSERT_TRUE(harness.press(*window, kIdKindGateway));
  EXPECT_EQ(window->settings().commKind, kFerrantMBGateway);
  Form &gateway = Panel(kFerrantMBGateway);
  EXPECT_EQ(harness.text(gateway, 1196), "502");
  Retype(gateway, 1002, "10.1.2.3");
  Retype(gateway, 1196, "1502");
  // This one object holds the definitions of both gateways, so the pointer taken here also serves
  // the server gateway's checks below, after the panel has changed.
  COMMPortDef *port = window->settings().comm->GetPortSettings();
  EXPECT_STREQ(port->GetMBGateway()->GetHost(), "10.1.2.3");
  EXPECT_EQ(port->GetMBGateway()->GetPort(), 1502);

  // With its radio hidden, this kind can only come from stored settings. The test sets the kind
  // and calls newselect itself to bring up the panel.
  window->settings().commKind = kFerrantServerGateway;
  window->newselect(kIdKindServerGateway, 0, 1);
  Form &server = Panel(kFerrantServerGateway);
  Retype(server, 1002, "sg.example");
  Retype(server, 1196, "2021");
  Retype(server, 1030, "tech");
  Retype(server, 1401, "s3cret");
  Retype(server, 1036, "7");
  EXPECT_STREQ(port->GetServerGateway()->GetHost(), "sg.example");
  EXPECT_EQ(port->GetServerGateway()->GetPort(), 2021);
  EXPECT_STREQ(port->GetServerGateway()->GetUserName(), "tech");
  EXPECT_STREQ(port->GetServerGateway()->GetPassword(), "s3cret");
  // Typed as text and stored as a number, like the two ports above.
  EXPECT_EQ(port->GetServerGateway()->GetNetworkId(), 7);
}

TEST_F(FerrantWindowTest, TheCloudFlagSwapsAddressAndPortForTheConnectName) {
  Open();
  ASSERT_TRUE(harness.press(*window, kIdKindEsp));
  Form &esp = Panel(kFerrantEsp);
  EXPECT_EQ(harness.text(esp, kIdEspPortField), "5002");
  // Checks a group of controls at once and names the id that differs. Controls 1051 and 1055 come
  // and go with the address and port, 1053 with the connect name; the password stays in both
  // states.
  auto shown = [&](std::vector<int32_t> ids, bool expected) {
    for (int32_t id : ids)
      EXPECT_EQ(harness.visible(esp, id), expected) << id;
  };
  shown({kIdEspAddressField, kIdEspPortField, 1051, 1055, kIdEspPassword}, true);
  shown({kIdEspConnectField, 1053}, false);
  ASSERT_TRUE(harness.press(esp, kIdEspCloudBox));
  EXPECT_TRUE(window->settings().espCloud);
  shown({kIdEspAddressField, kIdEspPortField, 1051, 1055}, false);
  shown({kIdEspConnectField, 1053, kIdEspPassword}, true);
  Retype(esp, kIdEspConnectField, "Boiler House");
  Retype(esp, kIdEspPassword, "pw");
  EXPECT_STREQ(window->settings().espConnectName, "Boiler House");
  EXPECT_STREQ(window->settings().espPassword, "pw");
}

TEST_F(FerrantWindowTest, TheEspLinkOpensWhenTheControllerAnswers) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3 with cryptography");
  FakeEsp32 fake;
  ASSERT_NE(fake.Port(), 0);
  FerrantSettings stored;
  stored.commKind = kFerrantEsp;
  std::strcpy(stored.espAddress, "127.0.0.1");
  stored.espPort = fake.Port();
  Store(stored);
  Open();
  // Opening the form with the ESP32 kind stored does not contact the controller. The link is
  // opened by EnsureTransport, which a job needs first.
  EXPECT_FALSE(window->espLinkOpen());
  ASSERT_TRUE(window->EnsureTransport());
  EXPECT_TRUE(window->espLinkOpen());
  EXPECT_EQ(window->current(), window->esp());
  // A changed parameter closes the link; a port nobody answers on leaves it
  // closed.
  Form &esp = Panel(kFerrantEsp);
  // A socket that takes datagrams and never answers.
  const int quiet = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(quiet, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in address is zero, so the system picks a free one, and getsockname below reads back
  // which. Binding matters: a datagram to an unbound local port can be refused at once, while this
  // socket gives plain silence.
  ASSERT_EQ(::bind(quiet, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(::getsockname(quiet, reinterpret_cast<sockaddr *>(&address), &size), 0);
  const int32_t silent = ntohs(address.sin_port);
  // The edit alone has to close the link, before any job runs, so that no job goes on talking to
  // the former port.
  Retype(esp, kIdEspPortField, std::to_string(silent));
  EXPECT_FALSE(window->espLinkOpen());
  EXPECT_EQ(window->settings().espPort, silent);
  EXPECT_FALSE(window->EnsureTransport());
  EXPECT_FALSE(window->espLinkOpen());
  ::close(quiet);
  // Going back to the answering port must open the link again: a failed attempt may not leave the
  // transport unusable.
  Retype(esp, kIdEspPortField, std::to_string(fake.Port()));
  EXPECT_TRUE(window->EnsureTransport());
  EXPECT_TRUE(window->espLinkOpen());
}

// The process virtual-node client as the cloud path sees it: it hands out
// the endpoints the test gives it.
class ScriptedVNodeCli : public UDPVNodeCli {
public:
  // Notes the virtual port asked for and then fails. The reason is set only when the caller passed
  // a place for it.
  voUdp *OpenPort(int32_t virtualPort, int32_t, const char **error) override {
    ports.push_back(virtualPort);
    if (error)
      *error = "no relay";
    return nullptr;
  }
  std::vector<int32_t> ports;
};

TEST_F(FerrantWindowTest, TheCloudLinkTakesAVirtualPortAndStaysClosedWithoutOne) {
  FerrantSettings stored;
  stored.commKind = kFerrantEsp;
  stored.espCloud = true;
  std::strcpy(stored.espConnectName, "Boiler House");
  Store(stored);
  ScriptedVNodeCli client;
  // The client is a local object, so the former one is kept here and put back at the end of the
  // test; otherwise the process would hold a pointer to a destroyed client.
  UDPVNodeCli *old = SetUDPVNodeCli(&client);
  Open();
  EXPECT_FALSE(window->EnsureTransport());
  // Comparing the whole list also shows that exactly one port was asked for.
  EXPECT_EQ(client.ports, std::vector<int32_t>{0}); // the next automatic port
  EXPECT_FALSE(window->espLinkOpen());
  // The ESP32 transport becomes the current one even though its link failed, so a job still has a
  // transport through which to report each device's failure.
  EXPECT_EQ(window->current(), window->esp());
  SetUDPVNodeCli(old);
}

TEST_F(FerrantWindowTest, JobsWriteTheLogBoxAndTheDayFile) {
  int runs = 0;
  // Replaces the Scan button's job for the whole process. The lambda refers to the local runs, so
  // it must not outlive this test; TearDown installs the real jobs again.
  FerrantMainForm::SetJob(kIdScan, [&](FerrantMainForm &form) {
    form.BeginJob();
    ++runs;
    form.Log(kAppLogI, "Device(%d) scanned", runs);
    form.Log(kAppLogE, "Device(%d) %s", 9, "No Response");
  });
  Open();
  // COM1 is the port of a first start. Sending it to a missing path keeps the test off any real
  // port of the machine.
  SetCommPortPath("COM1", (folder / "no-port").c_str());
  ASSERT_TRUE(harness.press(*window, kIdScan));
  const std::string box = harness.text(*window, kIdLog);
  EXPECT_NE(box.find(":I: Device(1) scanned"), std::string::npos) << box;
  EXPECT_NE(box.find(":E: Device(9) No Response"), std::string::npos) << box;
  ASSERT_TRUE(window->logger());
  const std::string file = window->logger()->Path();
  // A result of zero from rfind with position 0 means that the path starts with the folder.
  EXPECT_EQ(file.rfind(folder.Path(), 0), 0u) << file;
  EXPECT_NE(file.find("/LOGS/"), std::string::npos) << file;
  EXPECT_NE(file.find("_log_"), std::string::npos) << file;
  // The second run logs Device(2). The box must then have lost the first run's line, while the day
  // file, read below, must hold both.
  ASSERT_TRUE(harness.press(*window, kIdScan));
  const std::string again = harness.text(*window, kIdLog);
  EXPECT_EQ(again.find("Device(1) scanned"), std::string::npos) << "the box starts empty for each job";
  std::FILE *day = std::fopen(file.c_str(), "rb");
  ASSERT_NE(day, nullptr);
  std::string text(4096, '\0');
  // Cuts the buffer to the number of bytes read, so the searches below see only the file's text.
  text.resize(std::fread(text.data(), 1, text.size(), day));
  std::fclose(day);
  EXPECT_NE(text.find("Device(1) scanned\r\n"), std::string::npos);
  EXPECT_NE(text.find("Device(2) scanned\r\n"), std::string::npos);
  SetCommPortPath("COM1", nullptr);
}

TEST_F(FerrantWindowTest, CopyToFileAddsTxtOnlyToANameWithoutExtension) {
  Open();
  window->Log(kAppLogI, "line");
  struct Case {
    const char *chosen;
    const char *written;
  } cases[] = {{"joblog", "joblog.txt"}, {"joblog.log", "joblog.log"}};
  for (const Case &c : cases) {
    // The answer is queued before the button is pressed, because the press does not return until
    // the file dialog has closed.
    harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {folder / c.chosen})); });
    ASSERT_TRUE(harness.press(*window, kIdCopyToFile));
    EXPECT_EQ(folder.Read(c.written), "line\r\n") << c.chosen;
  }
  // Cancelling the file dialog is no error: the press succeeds, and TearDown would report a
  // message box that nobody expected.
  harness.answerdialog([](QDialog &d) { d.reject(); });
  ASSERT_TRUE(harness.press(*window, kIdCopyToFile));
}

TEST_F(FerrantWindowTest, CopyToFileThatCannotBeWrittenSaysSo) {
  Open();
  window->Log(kAppLogI, "line");
  // A folder that takes no new files, whoever the user is.
  const std::string chosen = "/proc/joblog.txt";
  harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {chosen})); });
  std::string caption, said;
  harness.answermessage(&caption, &said);
  ASSERT_TRUE(harness.press(*window, kIdCopyToFile));
  EXPECT_EQ(caption, "Copy to File");
  // Only the start of the message is compared, because what follows the colon is the reason and
  // may differ between systems.
  EXPECT_EQ(said.rfind("Cannot write " + chosen + ": ", 0), 0u) << "the job log was not saved, without a word";
  EXPECT_TRUE(harness.failures().empty());
  // Nothing left pending means that both queued answers were used, so the file dialog and the
  // message box really appeared.
  EXPECT_EQ(harness.pending(), 0u);
}

TEST_F(FerrantWindowTest, ClosingSavesTheSettingsOwnerOnly) {
  Open();
  // The list is stored as typed, with its range, and not expanded to single addresses.
  Retype(*window, kIdAddresses, "1,3,5-12");
  ASSERT_TRUE(harness.closebox(*window));
  harness.settle();
  struct stat info {};
  ASSERT_EQ(stat(SettingsPath().c_str(), &info), 0);
  // The settings include the gateway and ESP32 passwords, so only the owner may read or write the
  // file. The mask drops the file type bits from st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  FerrantSettings read;
  ASSERT_TRUE(LoadFerrantSettings(SettingsPath(), read));
  EXPECT_STREQ(read.addresses, "1,3,5-12");
}

TEST_F(FerrantWindowTest, FindListsControllersAndTakesTheChosenOne) {
  Open();
  ASSERT_TRUE(harness.press(*window, kIdKindEsp));
  Form &esp = Panel(kFerrantEsp);
  // Nothing answers: the search's text in an error box, nothing changed.
  SetEspControllerSearch([](std::string &error) {
    // A search reports failure by an empty list together with this text, which the form shows
    // unchanged.
    error = "No Devices Found on LocalNetwork";
    return std::vector<FoundEspController>{};
  });
  harness.answer(kErrorDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Error");
    EXPECT_EQ(harness.text(f, kPromptMessage), "No Devices Found on LocalNetwork");
    harness.press(f, 1112);
  });
  ASSERT_TRUE(harness.press(esp, kIdEspFindButton));
  EXPECT_STREQ(window->settings().espAddress, "");

  SetEspControllerSearch([](std::string &) {
    return std::vector<FoundEspController>{{"192.168.1.20", 4, 71}, {"192.168.1.21", 7, 250}};
  });
  harness.answer(kNameListDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Select Dev Ip");
    harness.choose(f, 1212, 1);
    harness.press(f, 1164);
  });
  ASSERT_TRUE(harness.press(esp, kIdEspFindButton));
  EXPECT_STREQ(window->settings().espAddress, "192.168.1.21");
  EXPECT_STREQ(window->settings().espConnectName, "Unknown Device7");
  EXPECT_EQ(harness.text(esp, kIdEspAddressField), "192.168.1.21");
}

// A line is the address, " - ", the short name for the last number and then the middle number: 4
// and 71 give "VexoE4". Find stores the same name part as the connect name.
TEST(FerrantFindLines, ShortNameDeviceNumberAndLength) {
  EXPECT_EQ(FoundControllerLine({"192.168.1.20", 4, 71}), "192.168.1.20 - VexoE4");
  EXPECT_EQ(FoundControllerLine({"10.0.0.1", 2, 250}), "10.0.0.1 - Unknown Device2"); // no row
  // The address text keeps 31 characters.
  EXPECT_EQ(FoundControllerLine({std::string(40, '9'), 5, 71}), std::string(31, '9') + " - VexoE5");
}

} // namespace

namespace {

using FerrantStartupTest = FerrantWindowTest;

TEST_F(FerrantStartupTest, StartUpRunsTheFormUntilItClosesAndReleasesWhatItMade) {
  // The main form runs modally inside the start-up; closing it ends the
  // start-up, which then puts the process-wide services back.
  std::string title;
  // Has to be set before the start-up is called, since that call blocks until the main form
  // closes. The title is copied out because the form is gone by the time it is checked.
  harness.answer(kFerrantMainDialog, [&](Form &f) {
    title = f.intl()->window()->windowTitle().toStdString();
    f.settext(kIdAddresses, "");
    harness.type(f, kIdAddresses, "4-6\t");
    harness.closebox(f);
  });
  ASSERT_TRUE(FerrantAppInit(""));
  harness.settle();
  EXPECT_EQ(title, "Ferrant V636"); // the program's OEM text names it
  EXPECT_EQ(theOpenDialogList.count(), 0);
  FerrantSettings read;
  // The start-up chooses its own settings path, so this reads FerrantSettingsPath() and not the
  // fixture's file. The check below makes sure that QUILLON_HOME kept it inside the temporary
  // folder.
  ASSERT_TRUE(LoadFerrantSettings(FerrantSettingsPath(), read));
  EXPECT_STREQ(read.addresses, "4-6");
  EXPECT_EQ(FerrantSettingsPath().rfind(folder.Path(), 0), 0u) << FerrantSettingsPath();
  char address[32] = {};
  EXPECT_FALSE(GetUDPVNodeCli()->NodeAddress(address, sizeof address)); // the blank client again
  // The start-up worked with a network interface of its own, so the shared one is installed again.
  SetvoNetInterface(Ethernet());
}

} // namespace
