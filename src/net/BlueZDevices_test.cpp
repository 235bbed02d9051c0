// The BlueZ path against python3-dbusmock's BlueZ template on a private bus
// that the tests start themselves, and without BlueZ or without an adapter.
#include "net/BluetoothStack.h"

#include "base/TestPeer.h"
#include "net/BluetoothTestStack.h"
#include "net/voBluetoothClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

// Passed as inquiryMs instead of the roughly 2.56 s of a normal inquiry, so each fresh search
// costs a test only 50 ms.
constexpr int32_t kTestInquiryMs = 50;
// BlueZ forms a device's object path from its address with the colons turned into underscores, so
// this is the path of 11:22:33:44:55:01 under adapter hci0.
constexpr const char *kDeviceA = "/org/bluez/hci0/dev_11_22_33_44_55_01";

// A python3 that has dbusmock, or "".
std::string DbusmockPython() {
  // The import itself is the probe, because a python3 found first on the PATH may lack the module
  // while the system's own interpreter has it.
  for (const char *python : {"python3", "/usr/bin/python3"})
    if (RunPeer(std::string(python) + " -c 'import dbusmock' 2>/dev/null"))
      return python;
  return "";
}

// The device's Pair of the template, made to ask the pairing answer as BlueZ
// does: first about another device (which must be refused), then about this
// one (which must be accepted).
constexpr const char *kPairAskingTheAgent = R"PY(
import dbus
bus = self.connection
if self.props['org.bluez.Device1']['Paired']:
    raise dbus.exceptions.DBusException('Already paired', name='org.bluez.Error.AlreadyExists')
answers = {}
for name in bus.list_names():
    if not name.startswith(':') or name == bus.get_unique_name():
        continue
    for dev in ('/org/bluez/hci0/dev_11_22_33_44_55_02', self.path):
        try:
            bus.call_blocking(name, '/org/quillon/btpairing', 'org.bluez.Agent1', 'RequestConfirmation', 'ou',
                              [dbus.ObjectPath(dev), dbus.UInt32(123456)], timeout=5)
            answers[dev] = answers.get(dev, 0) + 1
        except dbus.exceptions.DBusException:
            pass
if answers.get(self.path, 0) != 1 or answers.get('/org/bluez/hci0/dev_11_22_33_44_55_02', 0) != 0:
    raise dbus.exceptions.DBusException(str(answers), name='org.bluez.Error.AuthenticationRejected')
self.props['org.bluez.Device1']['Paired'] = dbus.Boolean(True, variant_level=1)
)PY";

// Arguments: the bus address, "adapter" or another word, and the file with the Pair code. Without
// "adapter" the script adds nothing, which leaves a running service with no hci0. Only Ctl-A gets
// the replaced Pair; Ctl-B keeps the one of the template.
constexpr const char *kSetUp = R"PY(
import dbus, sys
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object('org.bluez', '/'), 'org.bluez.Mock')
if sys.argv[2] == 'adapter':
    mock.AddAdapter('hci0', 'host')
    mock.AddDevice('hci0', '11:22:33:44:55:01', 'Ctl-A')
    mock.AddDevice('hci0', '11:22:33:44:55:02', 'Ctl-B')
    dev = bus.get_object('org.bluez', '/org/bluez/hci0/dev_11_22_33_44_55_01')
    dbus.Interface(dev, 'org.freedesktop.DBus.Mock').AddMethod('org.bluez.Device1', 'Pair', '', '',
                                                               open(sys.argv[3]).read())
)PY";

// A private bus (dbus-daemon) and, when asked, the BlueZ stand-in on it.
class PrivateBus {
public:
  // Must succeed before StartBlueZ, which needs the address stored here. Because of --fork the
  // command returns once the daemon runs in the background, so its pid has to be taken from the
  // output.
  bool Start() {
    auto out = RunPeer("dbus-daemon --session --fork --print-address=1 --print-pid=1 --address=unix:path=" +
                       folder_.Path() + "bus 2>/dev/null");
    if (!out)
      return false;
    // The output is two lines, the address and then the pid, as in "unix:path=...,guid=..."
    // followed by "4711". The first newline separates them.
    size_t line = out->find('\n');
    address_ = out->substr(0, line);
    daemonPid_ = std::atoi(out->c_str() + line + 1);
    // atoi gives 0 when no number follows, so an unreadable pid counts as a failed start.
    return daemonPid_ > 0;
  }
  bool StartBlueZ(const std::string &python, bool withAdapter) {
    // --system makes dbusmock use the system bus, and the variable redirects that to the private
    // one. The service's own output goes to mock.log, so that the pid from "echo $!" is all that
    // is read back.
    auto pid = RunPeer("DBUS_SYSTEM_BUS_ADDRESS='" + address_ + "' " + python + " -m dbusmock --system -t bluez5 >" +
                       folder_.Path() + "mock.log 2>&1 & echo $!");
    if (!pid)
      return false;
    mockPid_ = std::atoi(pid->c_str());
    // Wait (with a limit only a hang reaches) until the service has its name.
    bool up = false;
    // 2000 rounds with 10 ms pauses give at least 20 s before giving up. The name must be owned
    // before setup.py runs, since that script talks to org.bluez at once.
    for (int i = 0; i < 2000 && !up; ++i) {
      auto owner = RunPeer("dbus-send --bus='" + address_ +
                           "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                           "org.freedesktop.DBus.NameHasOwner string:org.bluez 2>/dev/null");
      // A dbus-send that fails counts as "not yet" and is tried again, not as an error.
      up = owner && owner->find("boolean true") != std::string::npos;
      if (!up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!up)
      return false;
    // Both streams are temporaries, closed and flushed at the end of their statements, so the
    // files are complete before Python opens them.
    std::ofstream(folder_.Path() + "setup.py") << kSetUp;
    std::ofstream(folder_.Path() + "pair.py") << kPairAskingTheAgent;
    return RunPeer(python + " " + folder_.Path() + "setup.py '" + address_ + "' " +
                   (withAdapter ? "adapter" : "none") + " " + folder_.Path() + "pair.py")
        .has_value();
  }
  // The service is stopped before the bus it is connected to. The folder with the socket is a
  // member and therefore goes only after this body. The checks for > 0 matter: kill with pid 0
  // would signal the test's own process group.
  ~PrivateBus() {
    if (mockPid_ > 0)
      kill(mockPid_, SIGTERM);
    if (daemonPid_ > 0)
      kill(daemonPid_, SIGTERM);
  }
  const std::string &Address() const { return address_; }

private:
  TempFolder folder_;
  std::string address_;
  int daemonPid_ = 0;
  int mockPid_ = 0;
};

// Keeps the order of the list, so comparisons with the result also check the order in which
// devices are reported.
std::vector<std::string> Names(const std::vector<BtDeviceInfo> &devices) {
  std::vector<std::string> names;
  for (const BtDeviceInfo &d : devices)
    names.push_back(d.name + "@" + d.address);
  return names;
}

TEST(BlueZDevicesTest, AnUnreachableBusFailsWithItsReason) {
  std::unique_ptr<BluetoothDevices> devices(CreateBlueZDevicesAt("unix:path=/nonexistent/quillon/bus", 1));
  std::vector<BtDeviceInfo> found;
  std::string error;
  EXPECT_FALSE(devices->FindDevices(&found, &error));
  // Only the start of the text is compared, because the reason in the brackets comes from the
  // D-Bus side and may differ between systems.
  EXPECT_EQ(error.rfind("cannot reach the system bus (", 0), 0u) << error;
  std::string address;
  int code = 0;
  // An unreachable bus must be told apart from kEnd, which means that the search ran and found no
  // such name.
  EXPECT_EQ(devices->LookupAddress("Ctl-A", false, &address, &code), BtLookup::kCannotBegin);
  EXPECT_NE(devices->PairDevice({"Ctl-A", "11:22:33:44:55:01", kDeviceA}), 0u);
}

TEST(BlueZDevicesTest, ABusWithoutBlueZOrWithoutAdapterFailsCleanly) {
  PrivateBus bus;
  SKIP_WITHOUT_PEER(bus.Start(), "dbus-daemon");
  std::unique_ptr<voBluetoothClient> client(CreateBluetoothClientWith(
      CreateBlueZDevicesAt(bus.Address().c_str(), kTestInquiryMs), CreateRfcommSockets(), voBluetoothClientTimings{}));
  const char *error = nullptr;
  EXPECT_FALSE(client->Connect("Ctl-A", &error));
  EXPECT_STREQ(error, "Bluetooth not available: the Bluetooth service (BlueZ) is not running");

  // Checked only now, so that the part above also runs on machines that have dbus-daemon but no
  // dbusmock.
  std::string python = DbusmockPython();
  SKIP_WITHOUT_PEER(!python.empty(), "python3-dbusmock");
  // The same client stays in use while the service appears on its bus, so the next call must
  // notice the change and report the missing adapter instead of the missing service.
  ASSERT_TRUE(bus.StartBlueZ(python, false));
  char table[kBtNameSlot];
  int count = 1;
  EXPECT_FALSE(client->ListDevices(table, &count, &error));
  EXPECT_STREQ(error, "Bluetooth not available: no Bluetooth adapter");
}

// Gives each test its own bus with two unpaired devices, so pairings and removals do not carry
// over. devices_ is declared after bus_ and is therefore destroyed first, while the bus still
// runs.
class BlueZMockTest : public testing::Test {
protected:
  void SetUp() override {
    SKIP_WITHOUT_PEER(bus_.Start(), "dbus-daemon");
    std::string python = DbusmockPython();
    SKIP_WITHOUT_PEER(!python.empty(), "python3-dbusmock");
    ASSERT_TRUE(bus_.StartBlueZ(python, true));
    devices_.reset(CreateBlueZDevicesAt(bus_.Address().c_str(), kTestInquiryMs));
  }
  std::vector<BtDeviceInfo> Find() {
    std::vector<BtDeviceInfo> found;
    std::string error;
    EXPECT_TRUE(devices_->FindDevices(&found, &error)) << error;
    return found;
  }

  PrivateBus bus_;
  std::unique_ptr<BluetoothDevices> devices_;
};

TEST_F(BlueZMockTest, DiscoveryListsTheDevicesInRange) {
  EXPECT_EQ(Names(Find()), (std::vector<std::string>{"Ctl-A@11:22:33:44:55:01", "Ctl-B@11:22:33:44:55:02"}));
  std::string address;
  int code = 0;
  // The look-up ignores letter case and works here without a new inquiry, while an unknown name
  // ends with kEnd even after one.
  EXPECT_EQ(devices_->LookupAddress("ctl-b", false, &address, &code), BtLookup::kFound);
  EXPECT_EQ(address, "11:22:33:44:55:02");
  EXPECT_EQ(devices_->LookupAddress("Ctl-C", true, &address, &code), BtLookup::kEnd);
}

TEST_F(BlueZMockTest, PairingAnswersOnlyForTheTargetAndAPairedDeviceCountsAsPaired) {
  std::vector<BtDeviceInfo> found = Find();
  ASSERT_EQ(found.size(), 2u);
  // The Pair script asks every other connection on the bus and raises an error unless Ctl-A was
  // accepted exactly once and Ctl-B not at all. A result of 0 thus proves both answers.
  EXPECT_EQ(devices_->PairDevice(found[0]), 0u); // the stand-in checked the answers
  // The script now raises AlreadyExists, which PairDevice has to turn into 0.
  EXPECT_EQ(devices_->PairDevice(found[0]), 0u); // already paired
  // Each pairing registers the answer anew: the one before unregistered it.
  EXPECT_EQ(devices_->PairDevice(found[1]), 0u);
  EXPECT_EQ(devices_->PairDevice(found[0]), 0u);
}

TEST_F(BlueZMockTest, RemovingADeviceTakesItOffTheList) {
  std::vector<BtDeviceInfo> found = Find();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(devices_->RemoveDevice(found[0]), 0u);
  EXPECT_EQ(Names(Find()), (std::vector<std::string>{"Ctl-B@11:22:33:44:55:02"}));
  // found[0] still holds the old object path, but the device is gone, so a second removal must
  // give an error code.
  EXPECT_NE(devices_->RemoveDevice(found[0]), 0u);
}

TEST_F(BlueZMockTest, TheClientConnectsOverTheStandInAndDisconnectRemovesThePairing) {
  auto state = std::make_shared<bttest::StackState>();
  // Finding, pairing and removing go over the private bus, while the connection itself is a local
  // socket pair, so no Bluetooth hardware is needed.
  std::unique_ptr<voBluetoothClient> client(CreateBluetoothClientWith(
      CreateBlueZDevicesAt(bus_.Address().c_str(), kTestInquiryMs), new bttest::FakeSockets(state),
      bttest::QuickClientTimings()));
  const char *error = nullptr;
  // The client compares names with letter case, unlike LookupAddress, so "ctl-a" must not reach
  // Ctl-A.
  EXPECT_FALSE(client->Connect("ctl-a", &error));
  EXPECT_STREQ(error, "Failed to locate ctl-a device...\n");
  ASSERT_TRUE(client->Connect("Ctl-A", &error)) << error;
  EXPECT_EQ(state->connectedAddress, "11:22:33:44:55:01");
  char table[3 * kBtNameSlot];
  // On entry count is the number of slots in the table, on return the number of devices: 3 goes in
  // and 2 comes out.
  int count = 3;
  ASSERT_TRUE(client->ListDevices(table, &count, &error)) << error;
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(client->Disconnect());
  // Read through the fixture's own devices_, not through the client, so it shows that the removal
  // reached the service by the time Disconnect returned.
  EXPECT_EQ(Names(Find()), (std::vector<std::string>{"Ctl-B@11:22:33:44:55:02"}));
}

// On a machine with an adapter: QUILLON_BT_ECHO_DEVICE names a paired or
// discoverable BlueZ peer that listens on RFCOMM channel 1 and echoes.
TEST(BtHardwareTest, EchoOverRfcommChannelOne) {
  const char *device = std::getenv("QUILLON_BT_ECHO_DEVICE");
  if (!device || !*device)
    GTEST_SKIP() << "set QUILLON_BT_ECHO_DEVICE to a Bluetooth echo peer on RFCOMM channel 1";
  // Declared before the receiver and the client so that it is destroyed last, as data may still be
  // reported until the client is gone.
  bttest::EventLog log;
  struct Echo : voBluetoothClientReceiver {
    explicit Echo(bttest::EventLog &l) : log(l) {}
    void OnData(const uint8_t *bytes, int length) override {
      log.Add(std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length)));
    }
    bttest::EventLog &log;
  } receiver(log);
  std::unique_ptr<voBluetoothClient> client(CreateBluetoothClient());
  client->SetReceiver(&receiver);
  const char *error = nullptr;
  ASSERT_TRUE(client->Connect(device, &error)) << error;
  const uint8_t ping[4] = {'p', 'i', 'n', 'g'};
  ASSERT_TRUE(client->Send(ping, 4, &error)) << error;
  // WaitFor returns what it has after its time limit; at(0) then throws on an empty list instead
  // of reading past it. The echo is expected in a single chunk.
  EXPECT_EQ(log.WaitFor(1).at(0), "ping");
  EXPECT_TRUE(client->Disconnect());
}

} // namespace
