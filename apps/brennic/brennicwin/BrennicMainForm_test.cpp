// The tool's main window as a user drives it: the first start, the port
// lists, the visibility rules of the three links, kind changes, the settings
// file written only by Close, and the request and answer fields.
#include "brennicwin/BrennicTestKit_test.h"

#include "base/ProgramFolders.h"
#include "brennic/BrennicSettings.h"
#include "net/ModbusTestPeer_test.h"
#include "net/SerialTestPeers.h"
#include "runtime/CommNet.h"
#include "runtime/GatewayNet.h"
#include "runtime/Meshel.h"
#include "runtime/MeshelStandIn_test.h"
#include "net/HTTPTestPeer.h"

#include <QImage>

#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty vector, so a comparison with saved bytes fails
// instead of the read.
std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// With no settings file the window runs on the defaults of BrennicSettings. COM1 comes from
// fillports, and the serial link must still name it after the constructor has closed the links.
TEST_F(BrennicWindowTest, FirstStartShowsTheDefaults) {
  Open();
  EXPECT_EQ("Brennic, Version V636", window->intl()->window()->windowTitle().toStdString());
  EXPECT_TRUE(harness.checked(*window, kIdKindCom));
  EXPECT_EQ("COM1", harness.text(*window, kIdComPort));
  EXPECT_STREQ("COM1", window->serial()->GetPortName());
  EXPECT_EQ("19.2K", harness.text(*window, kIdRate));
  EXPECT_EQ("1", harness.text(*window, kIdDeviceAddress));
  EXPECT_TRUE(harness.checked(*window, kIdBase0));
  EXPECT_TRUE(harness.checked(*window, kIdAvailablePorts));
  EXPECT_TRUE(Page(1).intl()->window()->isVisible()) << "the Read Registers page";
  EXPECT_FALSE(Page(0).intl()->window()->isVisible());
  EXPECT_EQ(window->serial(), window->current());
}

TEST_F(BrennicWindowTest, PortListsFollowAvailablePortsOnly) {
  Open();
  // The available ports are followed by "Undefined", so that entry has index 6 here and 15 in the
  // full list.
  EXPECT_EQ((std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "Undefined"}),
            harness.entries(*window, kIdComPort));
  // The box starts ticked, so this press unticks it and brings the full list.
  ASSERT_TRUE(harness.press(*window, kIdAvailablePorts));
  std::vector<std::string> all;
  for (int i = 1; i <= 15; ++i)
    all.push_back("COM" + std::to_string(i));
  all.push_back("Undefined");
  EXPECT_EQ(all, harness.entries(*window, kIdComPort));
  EXPECT_EQ("COM1", harness.text(*window, kIdComPort)) << "the transport's port stays chosen";
  // Positions count from 0, so 11 is COM12; the settings store the position, not the name.
  ASSERT_TRUE(harness.choose(*window, kIdComPort, 11));
  EXPECT_STREQ("COM12", window->serial()->GetPortName());
  EXPECT_EQ(11, window->settings().comPort);
}

// Goes from a working port to "Undefined" and back. The device answers throughout, so the failure
// in the middle can only come from the choice made in the window.
TEST_F(BrennicWindowTest, UndefinedOpensNoPort) {
  serialtest::PtyPair pty;
  ASSERT_TRUE(pty.Ready());
  SetCommPortPath("COM2", pty.A().c_str());
  serialtest::ModbusRtuServer device(pty.B());
  Open();
  ASSERT_TRUE(harness.choose(*window, kIdComPort, 1)); // COM2
  // A Modbus request without unit address or checksum: function 3, start register 0, one register.
  const uint8_t read[] = {3, 0, 0, 0, 1};
  std::unique_ptr<MBResult> before(window->Transaction(read, 5, 1));
  EXPECT_EQ(1, before->GetStatus()) << before->GetErrorText();
  // Position 6 is below kBrennicPortNames, so this also proves that the entry is recognised by its
  // text and not by its position.
  ASSERT_TRUE(harness.choose(*window, kIdComPort, 6)); // "Undefined"
  std::unique_ptr<MBResult> after(window->Transaction(read, 5, 1));
  EXPECT_NE(1, after->GetStatus());
  EXPECT_NE(std::string::npos, harness.text(*window, kIdAnswer).find("Comm Error"));
  // Choosing a named port must clear noPort_, or every later request would still be refused.
  ASSERT_TRUE(harness.choose(*window, kIdComPort, 1));
  std::unique_ptr<MBResult> again(window->Transaction(read, 5, 1));
  EXPECT_EQ(1, again->GetStatus()) << again->GetErrorText();
}

// After a restart the window shows COM1 (the port list starts on it) while the
// settings still name the port chosen before; a rate change must keep the
// link on the port the window shows, not move it to the stored one unseen.
TEST_F(BrennicWindowTest, ARateChangeKeepsTheLinkOnThePortShown) {
  serialtest::PtyPair pty;
  ASSERT_TRUE(pty.Ready());
  // Only COM1 leads to the device, so a successful read proves that the link is on COM1.
  SetCommPortPath("COM1", pty.A().c_str());
  serialtest::ModbusRtuServer device(pty.B());
  Open();
  ASSERT_TRUE(harness.choose(*window, kIdComPort, 1)); // COM2, which leads nowhere
  // Saves position 1 (COM2) as the stored port, which the second window then reads while its list
  // starts on COM1.
  ASSERT_TRUE(harness.press(*window, kIdSaveClose));
  harness.settle();
  Open();
  ASSERT_EQ("COM1", harness.text(*window, kIdComPort));
  const uint8_t read[] = {3, 0, 0, 0, 1};
  std::unique_ptr<MBResult> before(window->Transaction(read, 5, 1));
  EXPECT_EQ(1, before->GetStatus()) << before->GetErrorText();
  // Both steps are real changes, since the stored rate is 1 (19.2K), and each one opens the port
  // anew.
  for (int32_t rate : {0, 1}) { // "9600", then back to "19.2K"
    ASSERT_TRUE(harness.choose(*window, kIdRate, rate));
    EXPECT_EQ("COM1", harness.text(*window, kIdComPort));
    EXPECT_STREQ("COM1", window->serial()->GetPortName());
  }
  std::unique_ptr<MBResult> after(window->Transaction(read, 5, 1));
  EXPECT_EQ(1, after->GetStatus()) << "the window shows COM1, the request went elsewhere: " << after->GetErrorText();
  // With "Undefined" chosen a rate change opens no port either.
  ASSERT_TRUE(harness.choose(*window, kIdComPort, 6));
  // noPort_ is set by now, so newselect stores the rate without touching the link, and the read
  // below must fail.
  ASSERT_TRUE(harness.choose(*window, kIdRate, 0));
  std::unique_ptr<MBResult> none(window->Transaction(read, 5, 1));
  EXPECT_NE(1, none->GetStatus());
}

TEST_F(BrennicWindowTest, VisibilityRulesOverTheThreeKinds) {
  Open();
  struct Case {
    int32_t radio;
    bool host, comm, meshel;
    const char *label;
  };
  // The serial kind comes last because the window starts on it: this way each press really changes
  // the kind.
  const Case cases[] = {{kIdKindGateway, true, false, false, "Gateway IP"},
                        {kIdKindMeshel, true, false, true, "Gateway IP"},
                        {kIdKindCom, false, true, false, "Comm Port"}};
  for (const Case &c : cases) {
    ASSERT_TRUE(harness.press(*window, c.radio));
    for (int32_t id : {kIdHost, kIdTcpPort, kIdTcpPortLabel})
      EXPECT_EQ(c.host, harness.visible(*window, id)) << c.radio << " " << id;
    for (int32_t id : {kIdComPort, kIdRate, kIdAvailablePorts, kIdRateLabel})
      EXPECT_EQ(c.comm, harness.visible(*window, id)) << c.radio << " " << id;
    // The labels are checked along with the fields because applyvisibility treats them as one run
    // of ids.
    for (int32_t id : {kIdMeshelUser, kIdMeshelPassword, kIdMeshelUserLabel, kIdMeshelPasswordLabel,
                       kIdMeshelIdLabel, kIdMeshelId, kIdMeshelTcp})
      EXPECT_EQ(c.meshel, harness.visible(*window, id)) << c.radio << " " << id;
    EXPECT_EQ(c.label, harness.text(*window, kIdComPortLabel));
  }
  ASSERT_TRUE(harness.press(*window, kIdKindMeshel));
  EXPECT_EQ(window->meshel(), window->current());
  // The box starts unticked, so one press turns the label from "Driver ID" to "Device ID".
  ASSERT_TRUE(harness.press(*window, kIdMeshelTcp));
  EXPECT_EQ("Device ID", harness.text(*window, kIdMeshelIdLabel));
  // The host field shows the host of the chosen link.
  Retype(*window, kIdHost, "meshel.host");
  // The host typed under Meshel must not reach the gateway's settings, so the gateway still shows
  // its defaults, localhost and 502.
  ASSERT_TRUE(harness.press(*window, kIdKindGateway));
  EXPECT_EQ("localhost", harness.text(*window, kIdHost));
  EXPECT_EQ("502", harness.text(*window, kIdTcpPort));
  ASSERT_TRUE(harness.press(*window, kIdKindMeshel));
  EXPECT_EQ("meshel.host", harness.text(*window, kIdHost));
  EXPECT_EQ("8651", harness.text(*window, kIdTcpPort));
}

// Runs three windows in turn: the first is left with Escape and writes nothing, the second saves,
// and the third starts from the saved files and is left with Escape again.
TEST_F(BrennicWindowTest, SettingsReachTheFileOnlyThroughClose) {
  // The window's own settings, and those of the pages that no request sent:
  // the Server Gateway page's port, user and password, a read's start.
  const auto setAll = [this] {
    Retype(*window, kIdDeviceAddress, "17");
    ASSERT_TRUE(harness.press(*window, kIdBase1));
    // The Meshel kind is chosen before its password is typed, because that field is hidden for the
    // other kinds.
    ASSERT_TRUE(harness.press(*window, kIdKindMeshel));
    Retype(*window, kIdMeshelPassword, "s3cret");
    Retype(Page(1), kIdPageStart, "321");
    // The Server Gateway page is brought up before its fields are typed into; the Read Registers
    // page is already showing at the start.
    ChooseTab(3);
    Retype(Page(3), kIdPageServerPort, "1502");
    Retype(Page(3), kIdPageServerUser, "engineer");
    Retype(Page(3), kIdPageServerPassword, "p4ss-w0rd");
  };
  // The page's settings have a file of their own in the same folder, so both files are checked.
  const std::string server = DataFolder() + kServerSettingsFile;
  Open();
  const std::string path = window->settingsPath();
  setAll();
  ASSERT_TRUE(harness.key(*window, Qt::Key_Escape));
  harness.settle();
  struct stat st {};
  // A result other than 0 from stat means here that the file does not exist.
  EXPECT_NE(0, stat(path.c_str(), &st)) << "Escape writes nothing";
  EXPECT_NE(0, stat(server.c_str(), &st)) << "Escape writes nothing";

  // The first window's input was dropped, so everything is typed again before this one saves.
  Open();
  setAll();
  ASSERT_TRUE(harness.press(*window, kIdSaveClose));
  harness.settle();
  ASSERT_EQ(0, stat(server.c_str(), &st));
  // Mode 0600 lets only the file's owner read and write it; the mask drops the file type bits.
  EXPECT_EQ(0600u, st.st_mode & 0777) << "the page's file holds a password";
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::vector<uint8_t> saved = FileBytes(path);
  // The settings file has a fixed size, so a change to its layout shows up here first.
  ASSERT_EQ(1073u, saved.size());
  BrennicSettings read;
  // Reads the bytes back without a window, which separates a fault in saving from one in showing
  // the settings.
  ReadBrennicSettings(saved.data(), saved.size(), read);
  EXPECT_EQ(17, read.address);
  EXPECT_EQ(1, read.base);
  EXPECT_EQ(2, read.kind);
  EXPECT_STREQ("s3cret", read.meshelPassword);

  Open();
  EXPECT_EQ("17", harness.text(*window, kIdDeviceAddress));
  EXPECT_TRUE(harness.checked(*window, kIdBase1));
  EXPECT_TRUE(harness.checked(*window, kIdKindMeshel));
  EXPECT_EQ(window->meshel(), window->current());
  EXPECT_EQ("321", harness.text(Page(1), kIdPageStart));
  EXPECT_EQ("1502", harness.text(Page(3), kIdPageServerPort));
  EXPECT_EQ("engineer", harness.text(Page(3), kIdPageServerUser));
  EXPECT_EQ("p4ss-w0rd", harness.text(Page(3), kIdPageServerPassword));
  ASSERT_TRUE(harness.key(*window, Qt::Key_Escape));
  harness.settle();
  // Compares every byte, so even a rewrite with one changed setting would be noticed.
  EXPECT_EQ(saved, FileBytes(path)) << "Escape keeps the file as it was";
}

TEST_F(BrennicWindowTest, RateAndPortChangesSetParity) {
  serialtest::PtyPair pty;
  ASSERT_TRUE(pty.Ready());
  SetCommPortPath("COM1", pty.A().c_str());
  // The pty keeps the speed the window's port last set (a pty drops the
  // parity bits, so the parity itself cannot be seen here).
  const int line = open(pty.A().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A descriptor of the test's own on the same pty lets it see the speed from outside the window.
  ASSERT_GE(line, 0);
  // Asks the pty afresh at each call, so it gives the speed as it stands after the step before.
  auto settings = [line] {
    termios t{};
    tcgetattr(line, &t);
    return cfgetospeed(&t);
  };
  Open();
  // The default rate is entry 1, 19200 baud, and the port was opened with it while the window was
  // built.
  EXPECT_EQ(static_cast<speed_t>(B19200), settings());
  ASSERT_TRUE(harness.choose(*window, kIdRate, 5)); // "2400E"
  // The settings hold the position in the rate list, 5, while the line below checks the 2400 baud
  // it stands for.
  EXPECT_EQ(5, window->settings().rate);
  EXPECT_EQ(static_cast<speed_t>(B2400), settings());
  // A port change opens the port again at the stored rate.
  ASSERT_TRUE(harness.choose(*window, kIdComPort, 0));
  // Picking a port passes settings_.rate on, so the speed must stay at 2400 and not return to the
  // default.
  EXPECT_EQ(static_cast<speed_t>(B2400), settings());
  close(line);
}

TEST_F(BrennicWindowTest, TransactionsShowRequestAndWholeFrame) {
  LibmodbusServer server;
  ASSERT_GT(server.Port(), 0);
  Open();
  UseGateway(server.Port());
  ASSERT_EQ(window->gateway(), window->current());
  // Any unit but the default 1 will do: it shows that the number comes from this field.
  Retype(*window, kIdDeviceAddress, "5");
  const uint8_t read[] = {3, 0, 2, 0, 1};
  // Address 0 makes Transaction take the one in the window, here 5.
  std::unique_ptr<MBResult> result(window->Transaction(read, 5, 0));
  ASSERT_EQ(1, result->GetStatus()) << result->GetErrorText();
  // The request field shows the bytes as the caller gave them, without the unit address.
  EXPECT_EQ("0300020001", harness.text(*window, kIdRequest));
  // The whole MBAP frame as received: unit 5 stands in it.
  const std::string answer = harness.text(*window, kIdAnswer);
  // Skips 8 digits, the 2-byte transaction number and the 2-byte protocol number. Then come the
  // length 0005 (one unit byte and four more), unit 05, function 03, byte count 02 and the
  // register's value 1002.
  EXPECT_EQ("0005" "05" "03021002", answer.substr(8));
  // A link that fails shows the error and its length.
  Retype(*window, kIdTcpPort, "1");
  // Nothing is expected to listen on port 1, so the connection fails and the result holds no
  // answer bytes.
  std::unique_ptr<MBResult> failed(window->Transaction(read, 5, 0));
  EXPECT_NE(1, failed->GetStatus());
  // Position 0 means that the field begins with this text; the reason after it depends on the
  // system.
  EXPECT_EQ(0u, harness.text(*window, kIdAnswer).find("len=0 Comm Error: "));
}

TEST_F(BrennicWindowTest, AnAddressOutside0To255IsRefusedNotCutToItsLowByte) {
  LibmodbusServer server;
  ASSERT_GT(server.Port(), 0);
  Open();
  UseGateway(server.Port());
  const uint8_t read[] = {3, 0, 2, 0, 1};
  // Cut to one byte, 300 would become 44 and 256 would become 0, both of which look like valid
  // units.
  for (const char *address : {"300", "256"}) {
    Retype(*window, kIdDeviceAddress, address);
    std::unique_ptr<MBResult> refused(window->Transaction(read, 5, 0));
    // Status 3 comes from the range check in Transaction, before any link is used.
    EXPECT_EQ(3, refused->GetStatus()) << address;
    EXPECT_EQ(std::string("Device address ") + address + " is outside 0 to 255", refused->GetErrorText());
    EXPECT_EQ(std::string("len=0 Comm Error: Device address ") + address + " is outside 0 to 255",
              harness.text(*window, kIdAnswer));
  }
  // The status alone would not show whether something was sent, so the server's own record is
  // checked as well.
  EXPECT_TRUE(server.Queries().empty()) << "300 went out as unit 44";
  // The last valid address still goes out.
  Retype(*window, kIdDeviceAddress, "255");
  // 255 is the upper edge of the range, which catches a check that refuses one address too many.
  std::unique_ptr<MBResult> last(window->Transaction(read, 5, 0));
  EXPECT_EQ(1, last->GetStatus()) << last->GetErrorText();
  EXPECT_EQ(1u, server.Queries().size());
}

// The server counts the requests it receives, so each step is checked from both ends: by the
// result and by whether the count moved.
TEST_F(BrennicWindowTest, TransactionsGoToTheChosenLink) {
  LibmodbusServer server;
  Open();
  UseGateway(server.Port());
  const uint8_t read[] = {3, 0, 0, 0, 1};
  std::unique_ptr<MBResult> first(window->Transaction(read, 5, 0));
  ASSERT_EQ(1, first->GetStatus());
  EXPECT_EQ(1u, server.Queries().size());
  // The serial kind: the request goes to the (missing) serial port.
  ASSERT_TRUE(harness.press(*window, kIdKindCom));
  // No device is set up behind the serial port in this test, so the read fails, and the server's
  // count must stay at 1.
  std::unique_ptr<MBResult> serial(window->Transaction(read, 5, 0));
  EXPECT_NE(1, serial->GetStatus());
  EXPECT_EQ(1u, server.Queries().size());
  ASSERT_TRUE(harness.press(*window, kIdKindGateway));
  // Leaving the gateway kind closed its link, so this request also shows that the link connects
  // again when needed.
  std::unique_ptr<MBResult> second(window->Transaction(read, 5, 0));
  EXPECT_EQ(1, second->GetStatus()) << second->GetErrorText();
  EXPECT_EQ(2u, server.Queries().size());
}

// Needs python3 for the service that plays the Meshel side, and is skipped where it is missing.
TEST_F(BrennicWindowTest, MeshelKindKeepsItsSessionOverReleaseComm) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder service;
  service.Write("service.py", kStandInService);
  // The service works on files in this folder: it records what it is asked in "requests" and
  // answers with the texts stored under "login" and "write".
  service.Write("requests", "");
  service.Write("login", R"({"login":{"response":{"sessionID":"S3SS10N"}}})");
  // The answer carries one register with the value 7, which the page shows as 0007 below.
  service.Write("write", R"({"responseData":"0103020007F9B4"})");
  PeerProcess peer({"python3", service / "service.py", service.Path()});
  // The service prints its port as its first line; reading it also waits until the service has
  // started.
  const int port = std::atoi(peer.ReadLine().c_str());
  ASSERT_GT(port, 0);
  Open();
  ASSERT_TRUE(harness.press(*window, kIdKindMeshel));
  Retype(*window, kIdHost, "127.0.0.1");
  Retype(*window, kIdTcpPort, std::to_string(port));
  Retype(*window, kIdMeshelUser, "engineer");
  Retype(*window, kIdMeshelPassword, "p4ss");
  Form &read = Page(1);
  // Two reads are needed: with a single one, a login per request would look the same as one kept
  // session.
  for (int i = 0; i < 2; ++i) {
    Retype(read, kIdPageCount, "1");
    ASSERT_TRUE(harness.press(read, kIdPageSend));
    EXPECT_EQ("[0] = 0007  0x0007\r\n", harness.text(read, kIdPageAnswer));
  }
  // One login for both reads: ReleaseComm leaves the Meshel link open.
  const std::string requests = service.Read("requests");
  size_t logins = 0;
  // Moving one character past each match keeps the same login from being counted twice.
  for (size_t at = 0; (at = requests.find("/login?", at)) != std::string::npos; ++at)
    ++logins;
  EXPECT_EQ(1u, logins) << requests;
  // The digits are unit 01, function 03, start register 0000 and the beginning of the register
  // count.
  EXPECT_NE(std::string::npos, requests.find("01030000000"));
}

// Started on the COM port, the window holds the stored gateway and Meshel
// settings and shows them when the user ticks that kind: the link must then
// go where the window shows, not to the transport's own defaults.
TEST_F(BrennicWindowTest, ALinkTickedAfterAStartGoesToTheAddressShown) {
  // Both servers live to the end of the test, since the second window must reach them at the ports
  // the first one saved.
  LibmodbusServer server;
  ASSERT_GT(server.Port(), 0);
  const bool python = HavePython();
  TempFolder service;
  std::unique_ptr<PeerProcess> peer;
  int meshelPort = 0;
  // Without python3 the Meshel steps are left out, and the gateway half still runs.
  if (python) {
    service.Write("service.py", kStandInService);
    service.Write("requests", "");
    service.Write("login", R"({"login":{"response":{"sessionID":"S3SS10N"}}})");
    service.Write("write", R"({"responseData":"0103020007F9B4"})");
    peer = std::make_unique<PeerProcess>(std::vector<std::string>{"python3", service / "service.py", service.Path()});
    meshelPort = std::atoi(peer->ReadLine().c_str());
    ASSERT_GT(meshelPort, 0);
  }
  Open();
  UseGateway(server.Port());
  if (python) {
    ASSERT_TRUE(harness.press(*window, kIdKindMeshel));
    Retype(*window, kIdHost, "127.0.0.1");
    Retype(*window, kIdTcpPort, std::to_string(meshelPort));
    Retype(*window, kIdMeshelUser, "engineer");
    Retype(*window, kIdMeshelPassword, "p4ss");
  }
  // Saves with the serial kind chosen, so the next window starts on it and has to configure the
  // other two links from the file alone.
  ASSERT_TRUE(harness.press(*window, kIdKindCom));
  ASSERT_TRUE(harness.press(*window, kIdSaveClose));
  harness.settle();

  Open();
  const uint8_t read[] = {3, 0, 0, 0, 1};
  // Only the kind is pressed and nothing is retyped, because typing would itself pass the address
  // to the link.
  ASSERT_TRUE(harness.press(*window, kIdKindGateway));
  EXPECT_EQ(std::to_string(server.Port()), harness.text(*window, kIdTcpPort));
  std::unique_ptr<MBResult> gateway(window->Transaction(read, 5, 0));
  EXPECT_EQ(1, gateway->GetStatus()) << "the gateway shown was not the one asked: " << gateway->GetErrorText();
  // The first window sent no request, so the one counted here came from the second window.
  EXPECT_EQ(1u, server.Queries().size());
  // The skip stands after the gateway checks, so those count even where python3 is missing.
  if (!python)
    GTEST_SKIP() << "the Meshel half needs python3";
  ASSERT_TRUE(harness.press(*window, kIdKindMeshel));
  EXPECT_EQ(std::to_string(meshelPort), harness.text(*window, kIdTcpPort));
  std::unique_ptr<MBResult> meshel(window->Transaction(read, 5, 0));
  EXPECT_EQ(1, meshel->GetStatus()) << "the Meshel gateway shown was not the one asked: " << meshel->GetErrorText();
}

// Draws the window once for each tab, with that tab's page chosen.
TEST_F(BrennicWindowTest, PagesRenderToPng) {
  const char *folderName = std::getenv("BRENNIC_RENDER_DIR");
  Open();
  // The pictures go to the folder named in BRENNIC_RENDER_DIR to be looked at, or else to the
  // test's own folder.
  const std::string out = folderName ? folderName : folder.Path();
  for (int page = 0; page < 4; ++page) {
    ChooseTab(page);
    const std::string png = out + "/brennic_page" + std::to_string(page) + ".png";
    ASSERT_TRUE(FormHarness::render(*window, png));
    QImage image(QString::fromStdString(png));
    // Loading the file back proves that it is a readable picture: QImage reports width 0 when
    // loading fails.
    EXPECT_GT(image.width(), 500);
  }
}

} // namespace
