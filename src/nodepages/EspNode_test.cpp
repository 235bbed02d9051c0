// The ESP32 node's identity page and the node editors, driven through the
// forms harness over a project with stand-alone ESP32 nodes: the fill, the
// connection layouts, the connection edits, rename and address check, the
// status text of identity records, and the tab hosts' binding and tabs.
#include "nodepages/EspNodeIdent.h"

#include "nodepages/NodePageFixtures_test.h"
#include "nodepages/NodePages.h"
#include "progeditor/ProgramPageImpl.h"

#include "base/TestPeer.h"
#include "cloud/ServerHosts.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/CtrlDefServerKit.h"
#include "cloud/voCtrlDefSrvClient.h"
#include "esp32/FirmwareFixtures_test.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarFake_test.h"
#include "esp32/KelvarFinder.h"
#include "esp32/KelvarRecords.h"
#include "esp32/esp32dialogs/EspBootSettings.h"
#include "esp32/esp32dialogs/OtaUpdateDlg.h"
#include "esp32rt/ControllerRTESP.h"
#include "forms/CommonDialogs.h"
#include "forms/DialogFixtures_test.h"
#include "forms/Formintl.h"
#include "forms/ControlWidgets.h"
#include "forms/FrmIconType.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "net/voBluetoothClient.h"
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/RTResultCodes.h"
#include "project/ProjectMgr.h"
#include "runtime/RunTimeFactories.h"
#include "shell/MainWindow.h"
#include "shell/ProjectTree_test.h"
#include "simulator/SimHostedFixtures_test.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace espident;

namespace {

// Fixture for the page tests. The project is built first, then the page inside the inherited host.
// A test adds nodes to the project, binds one with Show, works the controls through the harness as
// a user would, and reads the outcome back from the controls and from the node's own record.
class EspNodeTest : public nodepages::NodePageTest {
protected:
  // The page class reaches the fixture as a QNDevPagePlus, which is no Form, so a cross cast gives
  // the second view of the same object that the harness calls take.
  EspNodeTest() {
    project = std::make_unique<projecttree::ScopedProject>();
    page.reset(NewESPDefIdent(*host));
    form = dynamic_cast<Form *>(page.get());
  }
  // The page goes before the project whose nodes it points to, and the settle in between lets
  // queued events run while the project still exists. From the first line on, form points at a
  // destroyed object.
  void TearDown() override {
    page.reset();
    harness.settle();
    project.reset();
    NodePageTest::TearDown();
  }

  /// A stand-alone node of the model, "Aux" at 21 beside its own device at 20.
  ControllerDef *Node(int32_t model, const char *name = "Esp") {
    // The node is made from its device: the device comes first, and the controller is fetched as
    // its owner. Both holders end with this function, so the returned pointer relies on the
    // project holding the controller. Show finds a node by its name, hence a test with several
    // nodes gives each its own.
    RefHolder<DeviceDef> own = CreateDeviceWithController(model, false, name, 20);
    RefHolder<ControllerDef> controller = GetOwnerControllerHolder(*own);
    projecttree::AddDevice(*controller->GetComm(0), kModelRerov5A, "Aux", 21);
    return (*project)->AddController(controller);
  }
  /// A node hosted on the comm "bus" of the network controller "Plant", at 5.
  ControllerDef *HostedNode(int32_t model) {
    // Only Plant is added to the project. The node is reached through its device on the bus, and
    // the result is that device's owner, not Plant. Address 6 is occupied by Room, which the
    // address check of a hosted node relies on. The names are fixed, so a test calls this once.
    RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
    RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
    plant->InsertComm(bus, -1);
    projecttree::AddDevice(*bus, kModelRerov5A, "Room", 6);
    (*project)->AddController(plant);
    RefHolder<DeviceDef> own = CreateDeviceWithController(model, true, "Hosted", 5);
    bus->InsertDevice(own, -1);
    return own->GetOwnerController();
  }
  // The page gets the node's Cord before its place, and the settle lets the events of both finish,
  // so that a test can read or press controls right after this call.
  void Show(ControllerDef &controller) {
    page->setdefcord(projecttree::CordOf(controller.GetName()));
    page->place(0, 0, 960, 720);
    harness.settle();
  }
  ESPDefIdent &Page() { return *dynamic_cast<ESPDefIdent *>(page.get()); }
  // A control that is missing or is not an icon gives -2, which equals none of the icon ids the
  // tests compare with, so such a mistake fails the check instead of crashing.
  int32_t Icon(int32_t id) {
    auto *icon = dynamic_cast<FrmIconType *>(form->intl()->item(id));
    return icon ? icon->shown : -2;
  }
  /// The rows of a list box.
  std::vector<std::string> ListRows(Form &f, int32_t id) {
    // When the control is no list box the result is empty, and a comparison with the expected rows
    // then fails with both lists printed.
    std::vector<std::string> out;
    if (auto *list = dynamic_cast<QListWidget *>(harness.widget(f, id)))
      for (int r = 0; r < list->count(); ++r)
        out.push_back(list->item(r)->text().toStdString());
    return out;
  }
  // Eighty backspaces remove the old text, more than the 47 characters a name can hold. Moving the
  // focus then ends the edit as leaving the field does. The name field hands the focus to the host
  // field, since focusing the field being edited would not leave it.
  void Enter(int32_t id, const std::string &text) {
    harness.type(*form, id, std::string(80, '\b') + text);
    harness.focus(*form, id == kName ? kHost : kName);
  }
  /// Answers the next prompt with the button, keeping its caption and text.
  void Expect(int32_t dialog, int32_t button, std::string &shown) {
    // The answer is only queued here, so this call comes before the press that opens the prompt.
    // The string is captured by reference and filled when the prompt appears, so it must live
    // until then. Caption and text are joined by " / ", as in "Error / The project must have a
    // maximum of 64 devices."
    harness.answer(dialog, [this, button, &shown](Form &f) {
      shown = f.intl()->window()->windowTitle().toStdString() + " / " + harness.text(f, kPromptMessage);
      harness.press(f, button);
    });
  }
  /// "1" shown, "0" hidden, for each control.
  std::string Shown(std::initializer_list<int32_t> ids) {
    // The characters stand in the order of the ids given, so for six ids "000001" means that the
    // last one alone is visible.
    std::string s;
    for (int32_t id : ids)
      s += harness.visible(*form, id) ? '1' : '0';
    return s;
  }

  std::unique_ptr<projecttree::ScopedProject> project;
  std::unique_ptr<QNDevPagePlus> page;
  // The page seen as a Form, not a second object: page owns it, and this pointer is no longer
  // usable once page is reset.
  Form *form = nullptr;
};

TEST_F(EspNodeTest, TheFillShowsTheNodeItsPictureAndTheComPorts) {
  struct Case {
    int32_t model;
    int32_t picture;
  };
  // Each pass adds one more node and binds the same page to it, so the checks also show that
  // nothing of the node before stays in the controls.
  for (const Case &c : {Case{26, 281}, Case{28, 1479}, Case{31, 1481}, Case{27, 1478}}) {
    ControllerDef &node = *Node(c.model, ("Esp" + std::to_string(c.model)).c_str());
    // This is a copy of the record. The change reaches the node only through SetConnection, and
    // reading the record first keeps its other fields as they were.
    ControllerConnection connection = node.GetConnection();
    std::snprintf(connection.SerialPort, sizeof connection.SerialPort, "COM7");
    node.SetConnection(connection);
    Show(node);
    EXPECT_TRUE(Page().Loaded());
    EXPECT_FALSE(Page().Hosted()) << "its device is on its own InternalComm";
    auto *picture = dynamic_cast<QLabel *>(harness.widget(*form, kPicture));
    ASSERT_NE(picture, nullptr);
    const QImage expected = ResourcePixmap(c.picture, ImageResource::kBitmap, true).toImage();
    // Two null images compare equal, so without this check a missing resource would let the
    // picture comparison below succeed with nothing shown.
    EXPECT_FALSE(expected.isNull()) << c.model;
    EXPECT_TRUE(picture->pixmap().toImage() == expected) << c.model;
    EXPECT_EQ(harness.text(*form, kName), node.GetName());
    auto *ports = dynamic_cast<QComboBox *>(harness.widget(*form, kComPort));
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->count(), 255);
    EXPECT_EQ(ports->itemText(0).toStdString(), "COM1");
    EXPECT_EQ(ports->itemText(254).toStdString(), "COM255");
    // The list starts at COM1 with index 0, so the index is the port number less one: COM7 is at 6
    // and COM255 at 254.
    EXPECT_EQ(ports->currentIndex(), 6);
    // The same radio button is captioned by model: of the four tried here, only model 31 has it as
    // "Wi-Fi".
    EXPECT_EQ(harness.text(*form, kTcpIp), c.model == 31 ? "Wi-Fi" : "TCP/IP");
    EXPECT_TRUE(harness.enabled(*form, kAutoCloudSave));
    EXPECT_TRUE(harness.enabled(*form, kSyncAll));
  }
  // A port outside COM1 ... COM255 selects none.
  ControllerDef &odd = *Node(28, "Odd");
  ControllerConnection connection = odd.GetConnection();
  std::snprintf(connection.SerialPort, sizeof connection.SerialPort, "COM300");
  odd.SetConnection(connection);
  Show(odd);
  EXPECT_EQ(dynamic_cast<QComboBox *>(harness.widget(*form, kComPort))->currentIndex(), -1);
}

TEST_F(EspNodeTest, EachConnectionLayoutShowsItsControls) {
  // The order of this list is the order of the characters in each case's string. Inserting an id
  // here means inserting a character at the same position in every case.
  const std::initializer_list<int32_t> ids = {kFind,         kHost,          kHostLabel, kConnectNameLabel,
                                              kConnectName,  kBluetoothName, kComPort,   kComPortLabel,
                                              kAddress,      kAddressLabel,  kPort,      kBackplate,
                                              kExternalJack, kBackplateAlone};
  struct Case {
    const char *what;
    int32_t model;
    int32_t radio; ///< 0: none set (TCP/IP)
    ConnectionLayout layout;
    const char *shown;
    bool firmware;
  };
  // Columns: Find, IP, its label, connect-name label, connect name,
  // Bluetooth name, COM port, its label, address, its label, port, and the
  // radios 1353, 1354, 1356.
  const Case cases[] = {
      {"TCP/IP", 28, 0, kLayoutTcpIp, "11100000000001", true},
      {"cloud", 28, kCloudConnect, kLayoutCloud, "10011000000001", true},
      {"Bluetooth", 28, kBluetooth, kLayoutBluetooth, "10010100000001", true},
      {"external jack, Wi-Fi model", 31, kExternalJack, kLayoutExternalJack, "00000011000011", false},
      {"backplate stand-alone", 31, kBackplateAlone, kLayoutBackplateAlone, "00000011110011", false},
      {"TCP/IP, other model", 26, 0, kLayoutTcpIp, "11100000000000", true},
  };
  int n = 0;
  // Every case gets a node of its own, so a radio pressed in one case leaves no flag in the record
  // of the next. Reading the cloud case, "10011000000001": Find, the connect-name label, the
  // connect name and, at the end, radio 1356 are visible, the other ten controls hidden.
  for (const Case &c : cases) {
    ControllerDef &node = *Node(c.model, ("Node" + std::to_string(++n)).c_str());
    Show(node);
    // Zero presses nothing, which tests the layout of a fresh record, where no flag is set and
    // TCP/IP is the result.
    if (c.radio) {
      harness.press(*form, c.radio);
      harness.settle();
    }
    EXPECT_EQ(Page().Layout(), c.layout) << c.what;
    EXPECT_EQ(Shown(ids), c.shown) << c.what;
    // Updating the firmware is offered in the TCP/IP, cloud and Bluetooth layouts and refused in
    // the external jack and stand-alone backplate ones, whatever the model offers otherwise.
    EXPECT_EQ(harness.enabled(*form, kUpdateFirmware), c.firmware) << c.what;
  }
}

TEST_F(EspNodeTest, RadiosSetOneFlagAndTcpIpClearsThemAll) {
  ControllerDef &node = *Node(31);
  Show(node);
  // Puts the five connection flags into one string, in the order CloudConnect, Options[0],
  // Options[1], Options[2], Option. It reads the record afresh at each call, so it shows what the
  // page has written to the node, not what the buttons display.
  auto flags = [&] {
    const ControllerConnection c = node.GetConnection();
    return std::to_string(c.CloudConnect) + std::to_string(c.Options[0]) + std::to_string(c.Options[1]) +
           std::to_string(c.Options[2]) + std::to_string(c.Option);
  };
  harness.press(*form, kBluetooth);
  EXPECT_EQ(flags(), "00001");
  // Bluetooth left "00001". The result "00100" shows two things at once: the jack sets Options[1],
  // and the flag of the radio chosen before is cleared. Were it kept, the string would be "00101".
  harness.press(*form, kExternalJack);
  EXPECT_EQ(flags(), "00100");
  EXPECT_TRUE(harness.enabled(*form, kConnect));
  // 1351 clears all five, also when its own click reports it cleared.
  ControllerConnection all = node.GetConnection();
  // Five flags at once is a state the radios cannot produce one after another, so it is written
  // straight into the record. It makes sure that each flag is cleared, not just the one last set.
  all.CloudConnect = all.Options[0] = all.Options[1] = all.Options[2] = all.Option = 1;
  node.SetConnection(all);
  Page().newselect(kTcpIp, -1, 0);
  EXPECT_EQ(flags(), "00000");
}

TEST_F(EspNodeTest, EditsWriteTheRecordWholeAndThePasswordIsMasked) {
  // The flag belongs to the whole program, not to this node, so its value is kept and put back at
  // the end for the tests that follow. It is set to 0 before the page is filled, so that one press
  // of the check box must give 1.
  const uint8_t saved = theCloudSaveFlag;
  theCloudSaveFlag = 0;
  ControllerDef &node = *Node(28);
  Show(node);
  Enter(kHost, "10.0.0.9");
  EXPECT_STREQ(node.GetConnection().Host, "10.0.0.9");
  EXPECT_TRUE(harness.enabled(*form, kConnect));
  // An event for the node puts Connect back to disabled. This is needed before the password is
  // typed: the host edit had enabled the button, and the check after the password would prove
  // nothing with it still on.
  Page().defevent(projecttree::CordOf("Esp"));
  EXPECT_FALSE(harness.enabled(*form, kConnect));
  Enter(kPassword, "s3cret");
  EXPECT_STREQ(node.GetConnection().Password, "s3cret");
  EXPECT_FALSE(harness.enabled(*form, kConnect)) << "the password does not enable Connect";
  EXPECT_STREQ(node.GetConnection().Host, "10.0.0.9") << "the record is written whole";
  auto *edit = dynamic_cast<QLineEdit *>(harness.widget(*form, kPassword));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

  // Auto Cloud Save is the program-wide flag.
  harness.press(*form, kAutoCloudSave);
  EXPECT_EQ(theCloudSaveFlag, 1);
  theCloudSaveFlag = saved;
}

TEST_F(EspNodeTest, RenameAndAddressCheck) {
  ControllerDef &node = *Node(28);
  // This second node exists to occupy the name that the first rename tries.
  Node(26, "Other");
  Show(node);
  std::string shown;
  Expect(kOkCancelDialogId, 1112, shown);
  Enter(kName, "Other");
  EXPECT_EQ(shown, "Node name must be Unique / Node name must be Unique");
  EXPECT_STREQ(node.GetName(), "Esp");
  // A refused rename leaves the record alone and also puts the old name back into the field, so
  // the page does not go on showing a name the node lacks.
  EXPECT_EQ(harness.text(*form, kName), "Esp");

  Enter(kName, std::string(60, 'N'));
  EXPECT_EQ(std::string(node.GetName()), std::string(47, 'N')) << "cut to the Cord's 47 characters";
  CommDef &own = *node.GetComm(0);
  // The controller and its own device share the name, so a rename has to reach both, cut at the
  // same length.
  EXPECT_EQ(std::string(own.GetDevice(0)->GetName()), std::string(47, 'N'));

  struct Case {
    int32_t address;
    bool taken;
    const char *error;
  };
  // The order matters, because an accepted address is applied at once. The node starts at 20, the
  // three refused ones in the middle leave it there, and 247 at the end is what the check after
  // the loop finds. The limits are tried from just outside, at 0 and 255.
  const Case cases[] = {
      {20, true, nullptr},                            // the current address, untouched
      {21, false, "Device address already exists"}, // Aux
      {0, false, "Device address 0 is outside 1 to 254."},
      {255, false, "Device address 255 is outside 1 to 254."},
      {247, true, nullptr}, // reserved only for hosted nodes
  };
  for (const Case &c : cases) {
    // Set to null again for each case, so that a message left by an earlier refusal cannot pass
    // for this one's.
    const char *error = nullptr;
    EXPECT_EQ(Page().CheckAddress(c.address, &error), c.taken) << c.address;
    if (c.error)
      EXPECT_STREQ(error, c.error) << c.address;
  }
  EXPECT_EQ(own.GetDevice(0)->GetAddress(), 247);
}

// The identity record of a node that runs its application, as a base that the tests change field
// by field. The values are chosen to be recognised in the text: revision 3 gives "Rev:3", serial
// 42 is padded to "SN:00042", the factory version gives "BL:1.1" and the device address "MB: 9".
AllIdentInfo Record(int32_t model) {
  AllIdentInfo info;
  info.modelType = model;
  info.hardwareRevision = 3;
  info.serialNumber = 42;
  std::snprintf(info.factory.version, sizeof info.factory.version, "1.1");
  std::snprintf(info.application.name, sizeof info.application.name, "app");
  std::snprintf(info.application.version, sizeof info.application.version, "2.0");
  info.ethernet.state = 1;
  info.ethernet.address = {{192, 168, 1, 5}, 1};
  info.imageBlank = 0;
  std::snprintf(info.programName, sizeof info.programName, "Main");
  std::snprintf(info.projectFile, sizeof info.projectFile, "site.qnp");
  std::snprintf(info.compilerVersion, sizeof info.compilerVersion, "6.3");
  info.deviceAddress = 9;
  return info;
}

TEST_F(EspNodeTest, TheStatusTextFollowsTheRecord) {
  ControllerDef &node = *Node(28);
  Show(node);
  // Splits the status text at each CR LF. Only text closed by a line end is counted, so
  // "a\r\nb\r\n" gives two lines and "a\r\nb" only one; the expected counts below rest on that.
  auto lines = [&] {
    std::vector<std::string> out;
    const std::string text = harness.text(*form, kStatusText);
    size_t at = 0;
    for (size_t next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2)
      out.push_back(text.substr(at, next - at));
    return out;
  };
  AllIdentInfo info = Record(28);
  Page().ShowStatus(info);
  std::vector<std::string> text = lines();
  // An ASSERT, because the lines are indexed next and a shorter text would be read past its end.
  ASSERT_EQ(text.size(), 8u);
  EXPECT_EQ(text[0], std::string(ModelNameOf(28)) + ", Rev:3, SN:00042, BL:1.1");
  EXPECT_EQ(text[2], "Program: Main, PrjFile:site.qnp, QNVer:6.3");
  EXPECT_EQ(text[4], "Ethernet: 192.168.1.5  Wifi: Not Available MB: 9");
  EXPECT_EQ(Icon(kOnLineIcon), kIconYes);
  EXPECT_EQ(harness.text(*form, kLastSent), "");

  // The Wi-Fi model's line; its recording state shows on the buttons.
  info = Record(31);
  // The record's setting of 1 becomes state 2 on the page, and in that state only Stop can be
  // pressed.
  info.recordingSetting = 1;
  Page().ShowStatus(info);
  text = lines();
  EXPECT_EQ(text[4], "Wifi: Not Available MB: 9");
  EXPECT_EQ(Page().RecordState(), 2);
  EXPECT_FALSE(harness.enabled(*form, kStartRecording));
  EXPECT_TRUE(harness.enabled(*form, kStopRecording));

  // The bootloader's text; the record state goes back to 0, both enabled.
  info.bootloader = 1;
  std::snprintf(info.factory.name, sizeof info.factory.name, "boot");
  Page().ShowStatus(info);
  text = lines();
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[1], "BOOTLOADER: boot Ver:1.1");
  EXPECT_EQ(Page().RecordState(), 0);
  EXPECT_TRUE(harness.enabled(*form, kStartRecording));
  EXPECT_TRUE(harness.enabled(*form, kStopRecording));

  // "Last Sent" only after 1 July 2018 00:00:00.172 UTC.
  const FILETIME first = (static_cast<FILETIME>(30675150) << 32) | 1951825600u;
  info = Record(28);
  // The moment itself still counts as nothing sent; only a later time is shown.
  info.lastHistSend = first;
  Page().ShowStatus(info);
  EXPECT_EQ(harness.text(*form, kLastSent), "");
  // A FILETIME counts steps of 100 nanoseconds, ten million to the second, so this adds 86400
  // seconds, one day.
  info.lastHistSend = first + 10000000ull * 86400;
  Page().ShowStatus(info);
  // A search backwards from position 0 can match only at the very start, so this tests the
  // beginning of the text and leaves out the date after it, which the test does not fix.
  EXPECT_EQ(harness.text(*form, kLastSent).rfind("Last Sent: ", 0), 0u);

  // At most 2024 characters.
  std::memset(info.externalAddress, 'x', sizeof info.externalAddress);
  std::memset(info.cloudName, 'c', sizeof info.cloudName);
  for (auto *field : {info.programName, info.projectFile})
    std::memset(field, 'p', 16);
  Page().ShowStatus(info);
  EXPECT_LE(harness.text(*form, kStatusText).size(), kStatusTextLimit);
}

TEST_F(EspNodeTest, AnEmptyCordUnbindsAndNoHandlerTouchesTheOldNode) {
  ControllerDef &node = *Node(28);
  Show(node);
  page->setdefcord(Cord());
  EXPECT_FALSE(Page().Loaded());
  // The node is still in the project, merely no longer bound, so its record can be read. The copy
  // is taken before the press, and the comparison at the end shows whether the press still reached
  // the node.
  const ControllerConnection before = node.GetConnection();
  harness.press(*form, kBluetooth);
  EXPECT_FALSE(Page().Action(kResetDevice));
  EXPECT_EQ(node.GetConnection().Option, before.Option);
}

TEST_F(EspNodeTest, AHostedNodeShowsItsAddressAndOffersNoCloudSaveOrSync) {
  ControllerDef &node = *HostedNode(31);
  Show(node);
  ASSERT_TRUE(Page().Loaded());
  EXPECT_TRUE(Page().Hosted());
  EXPECT_FALSE(harness.enabled(*form, kAutoCloudSave));
  EXPECT_FALSE(harness.enabled(*form, kGetFromCloud));
  EXPECT_FALSE(harness.enabled(*form, kSyncAll));
  // The 0 comes first and presses nothing, which covers the layout the node opens with. The casts
  // give the braced list a single element type, without which the loop would not compile.
  for (int32_t radio : {0, int32_t(kCloudConnect), int32_t(kBluetooth), int32_t(kExternalJack), int32_t(kBackplate)}) {
    if (radio)
      harness.press(*form, radio);
    EXPECT_TRUE(harness.visible(*form, kAddress)) << radio;
    EXPECT_TRUE(harness.visible(*form, kBackplate)) << radio;
    EXPECT_FALSE(harness.visible(*form, kBackplateAlone)) << radio;
  }
  // 247 is the masters' address on the host's comm; 6 is taken there.
  const char *error = nullptr;
  // The same 247 is accepted for a stand-alone node. Here the address lies on a comm shared with
  // other devices, where it is kept for masters.
  EXPECT_FALSE(Page().CheckAddress(247, &error));
  EXPECT_STREQ(error, "Device Address 247 is reserved for master devices.");
  EXPECT_FALSE(Page().CheckAddress(6, &error));
  EXPECT_STREQ(error, "Device address already exists");
  // A free address is taken over at once, and the node's own device, still found through its
  // controller's first comm, has it afterwards.
  EXPECT_TRUE(Page().CheckAddress(7, &error));
  EXPECT_EQ(node.GetComm(0)->GetDevice(0)->GetAddress(), 7);
}

// A node that runs in simulation, on its own or carried on a simulated comm
// of a network controller that simulates, is shown as the hosted run time
// that runs it answers: no connection of its own, and no error while that
// run time answers for the device.
TEST_F(EspNodeTest, ASimulatedNodeShowsTheStateOfTheRunTimeThatRunsIt) {
  // The factories serve the whole process. They are kept here and put back in the last line, since
  // the two Install calls below replace them.
  const ControllerRTFactories savedRunTimes = GetControllerRTFactories();
  simtest::CommFactoriesScope comms;
  InstallRunTimeFactories();
  InstallSimulatorFactories();
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> bus = CreateCommDef(kPortSimulated, false, "bus");
  plant->InsertComm(bus, -1);
  // Plant simulates before it joins the project. Alone, further down, is in the project already
  // when it is switched, and therefore has its run time made anew.
  plant->SetSimulating(true);
  (*project)->AddController(plant);
  RefHolder<DeviceDef> own = CreateDeviceWithController(kModelMarloE, true, "Carried", 5);
  bus->InsertDevice(own, -1);
  ControllerDef &carried = *own->GetOwnerController();
  // The carried node gets a host in its record on purpose: the host field must stay hidden below
  // even though there is something to show in it.
  ControllerConnection connection = carried.GetConnection();
  std::snprintf(connection.Host, sizeof connection.Host, "localhost");
  carried.SetConnection(connection);
  ControllerDef &alone = *Node(28, "Alone");
  alone.SetSimulating(true);
  theProjectMgr->RecreateControllerRT(projecttree::CordOf("Alone"));

  struct Case {
    ControllerDef *node;
    ControllerDef *runs; ///< the controller whose hosted run time runs the node
    std::string text;
    int32_t model;
  };
  const Case cases[] = {
      {&carried, plant.get(), std::string(ModelNameOf(kModelMarloE)) + ", Simulated by Plant\r\n", kModelMarloE},
      {&alone, &alone, std::string(ModelNameOf(28)) + ", Simulated by Alone\r\n", 28},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.node->GetName());
    // The run time is looked up by the controller that runs the node. For the carried node that is
    // Plant, for the other the node itself, and the page is expected to pick the same one.
    ControllerRT *rt = theProjectMgr->GetControllerRT(projecttree::CordOf(c.runs->GetName()));
    ASSERT_NE(rt, nullptr);
    // The run time holds the definitions, as the main window hands them over.
    ASSERT_TRUE(rt->SyncDef(*c.runs, nullptr).IsOK());
    Show(*c.node);
    ASSERT_EQ(Page().RunTime(), rt);
    EXPECT_TRUE(Page().Simulated());
    EXPECT_EQ(Icon(kOnLineIcon), kIconYes);
    EXPECT_EQ(Icon(kInSyncIcon), kIconYes);
    EXPECT_EQ(harness.text(*form, kStatusText), c.text);
    // No address of its own: the simulation's icon instead, beside the
    // node's own picture (not the network controller's).
    EXPECT_EQ(Shown({kHost, kHostLabel, kTcpIp, kCloudConnect, kConnect, kSimIcon}), "000001");
    EXPECT_FALSE(harness.visible(*form, kCloudIcon));
    EXPECT_FALSE(harness.visible(*form, kRecordingIcon));
    // What only the node itself takes is not offered.
    for (int32_t id : {kUpdateFirmware, kBootSettings, kRuntimeSettings, kMqttSettings})
      EXPECT_FALSE(harness.enabled(*form, id)) << id;
    EXPECT_TRUE(harness.enabled(*form, kSendProgram));
    auto *picture = dynamic_cast<QLabel *>(harness.widget(*form, kPicture));
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->pixmap().toImage() ==
                ResourcePixmap(EspPictureOfModel(c.model), ImageResource::kBitmap, true).toImage());

    // Reset Device reboots the simulation that runs the node, which comes
    // back from the definition as a simulated network controller does: the
    // next status scan finds it on-line, not busy for ever.
    harness.press(*form, kResetDevice);
    harness.settle();
    EXPECT_EQ(harness.text(*form, kStatusText), "Shutdown successfull\r\nRebooting...");
    harness.press(*form, kScanStatus);
    harness.settle();
    EXPECT_EQ(harness.text(*form, kStatusText), c.text);
    EXPECT_EQ(Icon(kOnLineIcon), kIconYes);
    EXPECT_EQ(Icon(kInSyncIcon), kIconYes);
  }
  // Out of simulation the node's own settings are offered again.
  alone.SetSimulating(false);
  theProjectMgr->RecreateControllerRT(projecttree::CordOf("Alone"));
  Show(alone);
  EXPECT_FALSE(Page().Simulated());
  for (int32_t id : {kUpdateFirmware, kBootSettings, kRuntimeSettings, kMqttSettings})
    EXPECT_TRUE(harness.enabled(*form, id)) << id;
  // Page and project are released by hand, because the run times they use came from the factories
  // installed above and must be gone before the old ones return. The comm factories' scope also
  // ends with this body, earlier than TearDown, which then finds both pointers empty and has
  // nothing left to release.
  page.reset();
  harness.settle();
  project.reset();
  SetControllerRTFactories(savedRunTimes);
}

TEST_F(EspNodeTest, SendProgramRefusesASecondCommOfMoreThan64Devices) {
  ControllerDef &node = *Node(28);
  // The limit concerns this second comm. The first one already holds two devices, the node's own
  // and Aux, and these are not counted: 64 here are accepted all the same.
  CommDef &second = *node.GetComm(1);
  for (int32_t address = 1; address <= 64; ++address)
    projecttree::AddDevice(second, kModelRerov5A, "D", address);
  Show(node);
  // 64 pass the count (the upload then needs a run time this node lacks).
  harness.press(*form, kSendProgram);
  harness.settle();
  // The 65th device is the first above the limit, so the next press must end in the error box
  // instead of an upload.
  projecttree::AddDevice(second, kModelRerov5A, "D", 65);
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  harness.press(*form, kSendProgram);
  harness.settle();
  EXPECT_EQ(shown, "Error / The project must have a maximum of 64 devices.");
}

/// A Bluetooth client that lists the names it was given.
class ListingClient : public voBluetoothClient {
public:
  explicit ListingClient(std::vector<std::string> names) : names_(std::move(names)) {}
  bool Send(const uint8_t *, int, const char **) override { return false; }
  bool Disconnect() override { return true; }
  // The count goes in as the number of slots in the table and comes out as the number filled. Each
  // name starts at a multiple of kBtNameSlot and is cut to fit its slot with the terminating zero;
  // names beyond the last slot are left out.
  bool ListDevices(char *table, int *count, const char **) override {
    int n = 0;
    for (; n < *count && n < static_cast<int>(names_.size()); ++n)
      std::snprintf(table + n * kBtNameSlot, kBtNameSlot, "%s", names_[static_cast<size_t>(n)].c_str());
    *count = n;
    return true;
  }
  bool Connect(const char *, const char **) override { return false; }
  void SetReceiver(voBluetoothClientReceiver *) override {}
  void ClearReceiver() override {}
  bool UnpairDevice(const char *, const char **) override { return true; }

private:
  std::vector<std::string> names_;
};

TEST_F(EspNodeTest, FindOffersTheNodesOfTheModelAndBluetoothOnlyKnownNames) {
  ControllerDef &node = *Node(28);
  Show(node);
  // Both makers serve the whole process. The destructor puts them back on every way out of the
  // test, so no later search can call a lambda whose captured locals are gone.
  struct FinderScope {
    DeviceFinderFn saved = DeviceFinder();
    BluetoothClientMakerFn savedBt = BluetoothClientMaker();
    ~FinderScope() {
      DeviceFinder() = saved;
      BluetoothClientMaker() = savedBt;
    }
  } scope;
  auto found = [](const char *address, int32_t model, int32_t serial) {
    FoundDevice d;
    std::snprintf(d.address, sizeof d.address, "%s", address);
    d.modelType = model;
    d.serialNumber = serial;
    return d;
  };
  DeviceFinder() = [&](const char **) {
    return std::vector<FoundDevice>{found("10.0.0.5", 31, 1), found("10.0.0.6", 28, 7), found("10.0.0.8", 28, 9)};
  };
  std::vector<std::string> rows;
  // Queued before Find is pressed, because the list opens within that press. The rows are copied
  // out while the list is open, and row 1, counted from 0, is the second one.
  harness.answer(kNameListDialogId, [&](Form &f) {
    rows = ListRows(f, 1212);
    harness.choose(f, 1212, 1);
    harness.press(f, 1164);
  });
  harness.press(*form, kFind);
  harness.settle();
  const std::string name = ModelNameOf(28);
  EXPECT_EQ(rows, (std::vector<std::string>{"10.0.0.6 - " + name + "7", "10.0.0.8 - " + name + "9"}));
  EXPECT_STREQ(node.GetConnection().Host, "10.0.0.8");
  EXPECT_EQ(std::string(node.GetConnection().ConnectName), name + "9");

  // None of the model: an error names it.
  DeviceFinder() = [&](const char **) { return std::vector<FoundDevice>{found("10.0.0.5", 31, 1)}; };
  std::string shown;
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  harness.press(*form, kFind);
  harness.settle();
  EXPECT_EQ(shown, "Error / No " + name + " Devices Found on Local Network");

  // Bluetooth: only names holding a known model's name; cancelling keeps
  // the name.
  harness.press(*form, kBluetooth);
  BluetoothClientMaker() = [&] {
    return new ListingClient({"Headset", std::string(ModelNameOf(31)) + "-12", "Speaker", name + "-3"});
  };
  harness.answer(kNameListDialogId, [&](Form &f) {
    rows = ListRows(f, 1212);
    harness.press(f, kPromptCancel);
  });
  harness.press(*form, kFind);
  harness.settle();
  // The Bluetooth list is wider than the network one: a name of model 31 stays although the node
  // is of model 28, because any known model's name will do. Headset and Speaker hold none and are
  // dropped.
  EXPECT_EQ(rows, (std::vector<std::string>{std::string(ModelNameOf(31)) + "-12", name + "-3"}));
  EXPECT_STREQ(node.GetConnection().Text, "");
  harness.answer(kNameListDialogId, [&](Form &f) {
    harness.choose(f, 1212, 1);
    harness.press(f, 1164);
  });
  harness.press(*form, kFind);
  harness.settle();
  // The chosen Bluetooth name goes into the record's Text field, apart from the host and the
  // connect name.
  EXPECT_EQ(std::string(node.GetConnection().Text), name + "-3");
}

/// The host's run time: its device status and scan mode as scripted.
class HostRT : public ControllerRTDummy {
public:
  // The scanning flag is filled in even when the status is an error, so a test can check that the
  // page disregards it then.
  StatusResult DevGetStatus(const Cord &, bool *scanning) override {
    *scanning = scanningNow;
    return StatusResult(statusCode, "");
  }
  StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t c, int32_t d) override {
    // The four arguments are written without a separator, so four times -1 reads "-1-1-1-1". The
    // address in front shows which device on the host's comm was meant.
    calls.push_back(std::to_string(device.GetDevAddr()) + " mode " + std::to_string(mode) + " " +
                    std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d));
    return kResultOK;
  }
  bool scanningNow = true;
  int32_t statusCode = kRTOK;
  std::vector<std::string> calls;
};

TEST_F(EspNodeTest, TheHostsScanModeButtonsFollowItsAnswer) {
  HostRT *host = nullptr;
  ControllerRTFactories factories;
  // The lambda keeps a pointer to the run time it makes, so the test can script its answers and
  // read its calls. The test does not own that object; the pointer is good only while the run time
  // exists.
  factories.ControllerRTRemoteDirectFactory = [&](const char *, int32_t, const char *) { return host = new HostRT; };
  SetControllerRTFactories(factories);
  ControllerDef &node = *HostedNode(31);
  // Makes Plant's run time through the factory just installed; without it there is no scripted
  // host to answer the page.
  theProjectMgr->RecreateControllerRT(projecttree::CordOf("Plant"));
  ASSERT_NE(host, nullptr);
  Show(node);
  struct Case {
    bool scanning;
    int32_t code;
    bool off, on;
  };
  // The button that changes the present mode is the one enabled: Off while scanning, On while not.
  // A status other than kRTOK disables both, even though the flag says scanning. That case comes
  // last, so both buttons are off when the presses below begin.
  for (const Case &c : {Case{true, kRTOK, true, false}, Case{false, kRTOK, false, true},
                        Case{true, kRTDeviceNotInSync, false, false}}) {
    host->scanningNow = c.scanning;
    host->statusCode = c.code;
    Page().ShowStatus(Record(31));
    EXPECT_EQ(harness.enabled(*form, espident::kScanOff), c.off) << c.code << c.scanning;
    EXPECT_EQ(harness.enabled(*form, espident::kScanOn), c.on) << c.code << c.scanning;
  }
  // The page switches the buttons as soon as the host accepts the mode, with no new status asked
  // in between.
  EXPECT_TRUE(Page().Action(espident::kScanOff));
  EXPECT_FALSE(harness.enabled(*form, espident::kScanOff));
  EXPECT_TRUE(harness.enabled(*form, espident::kScanOn));
  EXPECT_TRUE(Page().Action(espident::kScanOn));
  // Off is sent as mode 2 and On as mode 1, both to address 5, the node's device on Plant's bus.
  EXPECT_EQ(host->calls, (std::vector<std::string>{"5 mode 2 -1-1-1-1", "5 mode 1 -1-1-1-1"}));
  EXPECT_TRUE(harness.enabled(*form, espident::kScanOff));
  // The page is gone before the factories are emptied, because the one installed here writes to a
  // local variable of this test and must not be called after it.
  page.reset();
  SetControllerRTFactories(ControllerRTFactories());
}

// ---- against the stand-in controller ----

/// The node's run time on the direct link to the stand-in ESP32 controller.
class EspNodeFakeTest : public EspNodeTest {
protected:
  // Called after the node is made and before Show, so that the run time the page then uses comes
  // from these factories. A failed ASSERT in here leaves only this function, not the test that
  // called it.
  void Start(const std::string &script, const std::string &options = "") {
    log = folder.Path() + "/requests.jsonl";
    fake = StartFakeEsp32(log, script, options);
    ASSERT_NE(fake->Port(), 0);
    ControllerRTFactories factories;
    factories.ControllerRTESPFactory = [this](const char *, int32_t, const char *password, bool internal) {
      return new ControllerRTESP("127.0.0.1", fake->Port(), password, false, internal);
    };
    // A node reached through the cloud talks to the stand-in directly too.
    factories.ControllerRTESPFactory2 = factories.ControllerRTESPFactory;
    SetControllerRTFactories(factories);
  }
  void TearDown() override {
    EspNodeTest::TearDown();
    SetControllerRTFactories(ControllerRTFactories());
    fake.reset();
  }
  // The request ids in the order the controller logged them. The log grows through the whole test,
  // so a later call also returns the earlier requests.
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (const auto &[id, line] : FakeLogIds(log))
      ids.push_back(id);
    return ids;
  }

  TempFolder folder;
  std::string log;
  std::unique_ptr<FakeEsp32> fake;
};

TEST_F(EspNodeFakeTest, StatusClearProgramAndResetAgainstTheStandIn) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // The node first, so that its program stamp can go into the record.
  ControllerDef &node = *Node(28);
  Cord own;
  // The device's Cord carries the stamps of the present definition. The first of them is put into
  // the image record below, so the controller appears to hold this very program and the in-sync
  // icon must be "yes".
  node.GetComm(0)->GetDevice(0)->GetDeviceCord(own);
  const std::string ident =
      R"({"kind": "record", "layout": "AllIdentInfo", "fields": {"uptime": 60, "cloudFlag": 1, "bootloader": 0, )"
      R"("external": "203.0.113.4", "factoryName": "boot", "factoryVersion": "0.9", "appName": "kelvar-app", )"
      R"("appVersion": "3.1", "wifiState": 0, "wifiAddress": [0,0,0,0,0], "ethState": 1, )"
      R"("ethAddress": [10,0,0,7,1], "model": 28, "revision": 2, "serial": 77, "value": 5, "clock": 0, )"
      R"("cloudName": "kelvar-77", "recStatus": 1, "recSetting": 0, "lastHistSend": 0, "devAddress": 20}})";
  const std::string image = R"({"kind": "record", "layout": "ImageInfo", "fields": {"blank": 0, "value": )" +
                            std::to_string(own.ControllerStamps().First()) +
                            R"(, "project": "site", "program": "Main", "compiler": "6.3", "flag": 1, "raw": 0, )"
                            R"("flag2": 0}})";
  // The script maps a request id to the answers given for it. The identity record is listed twice,
  // enough for the scan by hand and for the one that follows Clear Program.
  Start("{\"" + std::to_string(kelvar::GETALLIDENTINFO) + "\": [" + ident + ", " + ident + "], \"" +
        std::to_string(kelvar::GET_IMAGE_INFO) + "\": [" + image + "]}");
  Show(node);
  ASSERT_NE(Page().RunTime(), nullptr);
  harness.press(*form, kScanStatus);
  harness.settle();
  const std::string status = harness.text(*form, kStatusText);
  EXPECT_NE(status.find("Firmware: kelvar-app Ver:3.1\r\n"), std::string::npos) << status;
  EXPECT_NE(status.find(", Rev:2, SN:00077, BL:0.9"), std::string::npos) << status;
  EXPECT_NE(status.find("Program: Main, PrjFile:site, QNVer:6.3"), std::string::npos) << status;
  EXPECT_NE(status.find("Ethernet: 10.0.0.7  Wifi: Not Available MB: 20"), std::string::npos) << status;
  EXPECT_EQ(Icon(kCloudIcon), kIconYes);
  EXPECT_EQ(Icon(kRecordingIcon), kIconYes);
  EXPECT_EQ(Icon(kInSyncIcon), kIconYes);
  EXPECT_EQ(Icon(kOnLineIcon), kIconYes);

  // Clear Program clears the device's program, then scans again.
  harness.press(*form, kClearProgram);
  harness.settle();
  std::vector<uint32_t> ids = Ids();
  // The second search starts at the clear request, not at the start of the log, since the scan
  // made by hand would otherwise satisfy it.
  const auto clear = std::find(ids.begin(), ids.end(), kelvar::CLEAR_PROG);
  ASSERT_NE(clear, ids.end());
  EXPECT_NE(std::find(clear, ids.end(), kelvar::GETALLIDENTINFO), ids.end()) << "scanned after clearing";

  harness.press(*form, kResetDevice);
  harness.settle();
  EXPECT_EQ(harness.text(*form, kStatusText), "Shutdown successfull\r\nRebooting...");
  EXPECT_FALSE(harness.visible(*form, kOnLineIcon)) << "offline after the reset";
}

// Update Firmware as the first command on a node just shown (no scan or
// other command made its link before): the update reaches the controller
// through the node's link, boots it to its factory program and sends the
// image, and the controller runs it afterwards.
TEST_F(EspNodeFakeTest, UpdateFirmwareAsTheFirstCommandReachesTheController) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  ControllerDef &node = *Node(kModelSaberE, "Saber");
  Start("", "--running kelvar-app-1.0 --reboot-ms 300 --store '" + folder.Path() + "'");
  const std::string image = folder.Path() + "/x_SaberE_2.bin";
  ASSERT_TRUE(fwtest::WriteBytes(image, fwtest::AppImage(4080 + 10, "kelvar-ctl", "9.9.9")));
  // The dialog's choices are kept for the whole run of the program, so they are set back to the
  // defaults; an earlier test's selection would otherwise show up in this dialog.
  OtaUpdateChoicesOfRun() = OtaUpdateChoices();
  Show(node);
  ASSERT_NE(Page().RunTime(), nullptr);
  ASSERT_TRUE(harness.enabled(*form, kUpdateFirmware));
  // A handler that is never called checks nothing and fails nothing. This flag proves that the
  // progress dialog did open.
  bool progressed = false;
  // The dialogs are nested, and each answer is queued just before the press that opens its dialog:
  // the file choice before Pick, the progress dialog before Upload. A press blocks until its
  // dialog is done, so an answer queued after it would come too late.
  harness.answer(kOtaUpdateDialogId, [&](Form &f) {
    ASSERT_TRUE(harness.press(f, kOtaEspCheck));
    harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {image})); });
    ASSERT_TRUE(harness.press(f, kOtaEspPick));
    ASSERT_EQ(harness.text(f, kOtaUploadButton), "Upload ESP");
    harness.answer(kFirmwareUploadDialogId, [&](Form &progress) {
      progressed = true;
      // Nothing is pressed here. The upload closes the dialog itself when it ends, and events have
      // to be kept running until then.
      EXPECT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !progress.isopen(); }));
    });
    ASSERT_TRUE(harness.press(f, kOtaUploadButton));
  });
  harness.press(*form, kUpdateFirmware);
  harness.settle();
  EXPECT_TRUE(progressed);
  EXPECT_EQ(harness.pending(), 0u) << "no error box, every dialog as answered";
  const std::vector<uint32_t> ids = Ids();
  EXPECT_NE(std::find(ids.begin(), ids.end(), kelvar::FACTORY_BOOTLOADER), ids.end())
      << "the controller was asked to boot to its factory program";
  const std::vector<uint8_t> held = fwtest::ReadBytes(folder.Path() + "/esp_image.bin");
  EXPECT_FALSE(held.empty()) << "the controller holds the image";
}

TEST_F(EspNodeFakeTest, BootSettingsWriteOnlyWhatWasChangedThenReset) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  ControllerDef &node = *Node(28);
  Start("");
  Show(node);
  // Picks the write requests and the reset out of the log, in the order sent. The reads that fill
  // the dialog are left out, as they happen even when the user cancels.
  auto writes = [&] {
    std::vector<uint32_t> out;
    for (uint32_t id : Ids())
      if (id == kelvar::SET_NTP_HOSTNAME || id == kelvar::RESET_DEVICE || id == kelvar::SET_WIFI ||
          id == kelvar::SET_ETHERNET || id == kelvar::SET_COMSETTINGS)
        out.push_back(id);
    return out;
  };
  // Cancelled: the settings are read, nothing is written.
  harness.answer(kEspAdvSettingsDialogId, [&](Form &f) { harness.press(f, 2); });
  harness.press(*form, kBootSettings);
  harness.settle();
  EXPECT_TRUE(writes().empty());
  EXPECT_FALSE(Ids().empty()) << "the settings were read";

  // A new NTP host: that group alone, then the reset.
  harness.answer(kEspAdvSettingsDialogId, [&](Form &f) {
    harness.press(f, kAdvNtpCheck);
    harness.type(f, kAdvNtpEdit, std::string(80, '\b') + "ntp.example.org");
    harness.press(f, kAdvApplyButton);
  });
  harness.press(*form, kBootSettings);
  harness.settle();
  // Two requests in all, although the dialog covers the network and COM settings too: a group left
  // untouched is not written. The reset comes last, after the new value has been stored.
  EXPECT_EQ(writes(), (std::vector<uint32_t>{kelvar::SET_NTP_HOSTNAME, kelvar::RESET_DEVICE}));
  EXPECT_EQ(harness.text(*form, kStatusText), "Shutdown successfull\r\nRebooting...");

  // A host name of 63 characters fits the controller's record; one of 64 is
  // refused before anything is written rather than sent cut.
  const std::string fits = std::string(51, 'n') + ".example.org";
  // ".example.org" has 12 characters, so 51 in front of it make 63, the longest name accepted, and
  // the added x makes 64. The refused name goes first, and the accepted one then shows that the
  // refusal left nothing behind.
  for (const std::string &name : {fits + "x", fits}) {
    // The log holds the writes of the whole test, so the number so far is kept and only what comes
    // after it is judged for this name.
    const size_t before = writes().size();
    std::string shown;
    harness.answer(kEspAdvSettingsDialogId, [&](Form &f) {
      harness.type(f, kAdvNtpEdit, std::string(80, '\b') + name);
      harness.press(f, kAdvApplyButton);
    });
    // Only the long name brings up an error box. An answer queued for the short one would stay
    // waiting and catch some later prompt.
    if (name.size() > 63)
      Expect(kOkCancelDialogId, kPromptAffirm, shown);
    harness.press(*form, kBootSettings);
    harness.settle();
    const std::vector<uint32_t> all = writes();
    const std::vector<uint32_t> added(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    if (name.size() > 63) {
      EXPECT_EQ(shown, "Error / The host name \"" + name + "\" is too long: the controller keeps at most 63 characters.");
      EXPECT_TRUE(added.empty());
    } else {
      EXPECT_EQ(added, (std::vector<uint32_t>{kelvar::SET_NTP_HOSTNAME, kelvar::RESET_DEVICE})) << name.size();
    }
  }
}

TEST_F(EspNodeFakeTest, GetProgramFromCloudReplacesTheControllerAtItsPlace) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // Static, so that the interface is made once and outlives the test: the process keeps using it
  // after SetvoNetInterface.
  static voNetInterface *const ethernet = CreatevoEthernetInterface();
  SetvoNetInterface(ethernet);
  // The definitions server's host is the loopback for the test's scope.
  LoopbackCtrlDefHost host;
  CtrlDefServerKit server;
  ASSERT_NE(server.Port(), 0);
  MovedServerPort port(FixedServerPort::kCtrlDefServer, server.Port());

  // The stored definition: a node named "Stored" with its own connection.
  {
    // This controller is uploaded and not added to the project. It ends with the block, so the
    // server's copy is the only one left to fetch.
    RefHolder<DeviceDef> own = CreateDeviceWithController(28, false, "Stored", 20);
    RefHolder<ControllerDef> stored = GetOwnerControllerHolder(*own);
    ControllerConnection c = stored->GetConnection();
    std::snprintf(c.Host, sizeof c.Host, "10.1.1.1");
    // The opposite of the value the local node gets below. With equal flags the check at the end
    // could not tell which of the two had been kept.
    c.CloudConnect = 0;
    stored->SetConnection(c);
    const char *error = nullptr;
    ASSERT_TRUE(UploadControllerDef((std::string(ModelNameOf(28)) + "77").c_str(), *stored, 99, &error)) << error;
  }
  // One node before and one after, so that the node sits at index 1 and a replacement appended at
  // the end or put at the front would be noticed.
  Node(26, "First");
  ControllerDef &node = *Node(28);
  Node(26, "Last");
  ControllerConnection mine = node.GetConnection();
  mine.CloudConnect = 1;
  node.SetConnection(mine);
  ASSERT_EQ((*project)->GetController(1), &node);
  Start("", "--ident 28,77");
  Show(node);

  // Cancel keeps everything.
  std::string shown;
  Expect(kOkCancelDialogId, kPromptCancel, shown);
  harness.press(*form, kGetFromCloud);
  harness.settle();
  EXPECT_NE(shown.find("Warnning, You are about to replace Vexo(Esp) with Vexo(Stored)"), std::string::npos) << shown;
  EXPECT_EQ((*project)->GetController(1), &node);

  // Two prompts follow one another in a single press, the question and then the success message,
  // so both answers are queued beforehand, in that order.
  Expect(kOkCancelDialogId, kPromptAffirm, shown);
  std::string splash;
  Expect(kOkCancelDialogId, kPromptAffirm, splash);
  harness.press(*form, kGetFromCloud);
  harness.settle();
  EXPECT_EQ(splash, "Success / Successfully Retrieved Project From Server");
  // Fetched anew by its index, because the replacement is another object; the reference node must
  // not be used from here on.
  ControllerDef *replaced = (*project)->GetController(1);
  ASSERT_NE(replaced, nullptr);
  EXPECT_STREQ(replaced->GetName(), "Stored");
  EXPECT_STREQ(replaced->GetComm(0)->GetDevice(0)->GetName(), "Stored");
  // The device's link back to its owner has to name the new controller, since the page and the
  // editors find the controller through the device.
  EXPECT_EQ(replaced->GetComm(0)->GetDevice(0)->GetOwnerController(), replaced);
  EXPECT_STREQ(replaced->GetConnection().Host, "10.1.1.1") << "the other fields as downloaded";
  EXPECT_EQ(replaced->GetConnection().CloudConnect, 1) << "the local cloud-connect flag stays";
  EXPECT_STREQ((*project)->GetController(2)->GetName(), "Last");
  // The page has moved to the replacement by itself, without a new Cord from the test.
  EXPECT_EQ(Page().Controller(), replaced);
}

// ---- the node editors ----

TEST_F(EspNodeTest, TheEspEditorShowsTheOwnersIdentityAndTheDevicesPages) {
  ControllerDef &node = *Node(28);
  Node(31, "Second");
  std::unique_ptr<QNDevPage> editor(NewESPDefEditor(*host));
  auto *ident = dynamic_cast<ESPDefIdent *>(NodeEditorTab(editor.get(), 0));
  ASSERT_NE(ident, nullptr);
  for (int32_t tab : {1, 2, 3})
    EXPECT_NE(NodeEditorTab(editor.get(), tab), nullptr) << tab;
  EXPECT_EQ(NodeEditorTab(editor.get(), 4), nullptr);
  // A local form that hides the fixture's member of the same name: here it is the editor with the
  // tab bar, not the identity page.
  auto *form = dynamic_cast<Form *>(editor.get());
  editor->place(0, 0, 960, 720);
  harness.settle();

  // A device node of the ESP32 family: the identity of its controller.
  Cord device;
  node.GetComm(0)->GetDevice(0)->GetDeviceCord(device);
  editor->setdefcord(device);
  harness.settle();
  // The editor was handed the Cord of a device, yet the identity tab shows the controller that
  // owns it.
  EXPECT_EQ(ident->Controller(), &node);
  EXPECT_TRUE(harness.visible(*dynamic_cast<Form *>(ident), kName));

  // The user goes to the program tab; the same node keeps it, another
  // node returns to the identity tab.
  form->select(1050, 2);
  harness.settle();
  EXPECT_FALSE(harness.visible(*dynamic_cast<Form *>(ident), kName));
  editor->setdefcord(device);
  harness.settle();
  EXPECT_FALSE(harness.visible(*dynamic_cast<Form *>(ident), kName)) << "the same node keeps the tab";
  editor->setdefcord(projecttree::CordOf("Second"));
  harness.settle();
  EXPECT_TRUE(harness.visible(*dynamic_cast<Form *>(ident), kName));
  // Going back to the first tab is not enough; the tab must also be bound to the new node.
  EXPECT_STREQ(ident->Controller()->GetName(), "Second");

  // A Cord naming nothing changes nothing; an empty one reaches every tab.
  editor->setdefcord(projecttree::CordOf("Nowhere"));
  EXPECT_STREQ(ident->Controller()->GetName(), "Second");
  editor->setdefcord(Cord());
  EXPECT_FALSE(ident->Loaded());
  editor.reset();
}

/// Writes down the Cords a page is handed.
class RecordingNodePage : public QNDevPage {
public:
  explicit RecordingNodePage(std::vector<std::string> &log) : log_(log) {}
  void show() override {}
  void place(int32_t, int32_t, int32_t, int32_t) override {}
  void hide() override {}
  void setdefcord(Cord cord) override { log_.push_back(cord.IsEmpty() ? "-" : cord.ToText()); }

private:
  std::vector<std::string> &log_;
};

TEST_F(EspNodeTest, TheNetworkControllerEditorKeepsItsTabAndGivesTheShownPageTheOwnDevice) {
  std::unique_ptr<QNDevPage> editor(NewControllerDefEditor(*host));
  for (int32_t tab : {0, 1, 2})
    EXPECT_NE(NodeEditorTab(editor.get(), tab), nullptr) << tab;
  EXPECT_EQ(NodeEditorTab(editor.get(), 3), nullptr);
  EXPECT_NE(dynamic_cast<QNDevPagePlus *>(NodeEditorTab(editor.get(), 0)), nullptr);
  RefHolder<ControllerDef> plant = CreateControllerDef(kControllerNetwork, false, "Plant");
  (*project)->AddController(plant);
  // The Cord of the controller's own device differs from the controller's Cord that the editor is
  // given, so the comparison below shows which of the two reached the program page.
  Cord own;
  plant->GetComm(0)->GetDevice(0)->GetDeviceCord(own);
  auto *form = dynamic_cast<Form *>(editor.get());
  editor->place(0, 0, 960, 720);
  editor->setdefcord(projecttree::CordOf("Plant"));
  harness.settle();
  auto *program = dynamic_cast<IODEVProg *>(NodeEditorTab(editor.get(), 1));
  ASSERT_NE(program, nullptr);
  // The program tab, then the node again: the tab stays, and the program
  // page shows the controller's own device, handed over last.
  form->select(1050, 1);
  harness.settle();
  editor->setdefcord(projecttree::CordOf("Plant"));
  harness.settle();
  EXPECT_TRUE(program->DeviceCord().Equals(own)) << program->DeviceCord().ToText();
  EXPECT_NE(program->Model(), nullptr);
  // An empty Cord reaches the program page too, whose model goes.
  editor->setdefcord(Cord());
  EXPECT_EQ(program->Model(), nullptr);
  editor.reset();
}

TEST_F(EspNodeTest, RendersTheIdentityPageInEachLayout) {
  struct Shot {
    const char *name;
    int32_t model;
    int32_t radio;
    bool hosted;
  };
  const Shot shots[] = {{"tcpip", 28, 0, false},          {"cloud", 28, kCloudConnect, false},
                        {"bluetooth", 28, kBluetooth, false}, {"jack", 31, kExternalJack, false},
                        {"backplate_alone", 31, kBackplateAlone, false}, {"hosted_backplate", 31, kBackplate, true}};
  int n = 0;
  // The hosted node is made with fixed names and therefore appears in a single shot; the others
  // are numbered to keep their names apart.
  for (const Shot &shot : shots) {
    ControllerDef &node = shot.hosted ? *HostedNode(shot.model) : *Node(shot.model, ("Node" + std::to_string(++n)).c_str());
    Show(node);
    if (shot.radio)
      harness.press(*form, shot.radio);
    harness.settle();
    EXPECT_TRUE(FormHarness::render(*form, ReviewPath(std::string("esp_ident_") + shot.name))) << shot.name;
    // Compared with an empty list instead of being tested for emptiness, so that a failure prints
    // the entries found.
    EXPECT_EQ(FormHarness::crowded(*form), std::vector<std::string>{}) << shot.name;
    // The record buttons are shown on line or not: their caption with them.
    EXPECT_TRUE(harness.visible(*form, kStartRecording)) << shot.name;
    EXPECT_EQ(harness.visible(*form, kRecordingLabel), harness.visible(*form, kStartRecording)) << shot.name;
  }
}

} // namespace
