// The new blocks end to end: the e-mail block through the process e-mailer
// to the stand-in mail relay, a weather block through the cloud weather
// client to the stand-in weather server, a Modbus-path read block of a
// hosted controller's internal device fed by a comm polling the libmodbus
// RTU server on a pty, and two simulated comms whose remote blocks read and
// write each other.
#include "base/TestPeer.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "cloud/EmailerImpl.h"
#include "cloud/ServiceClients_test.h"
#include "cloud/testkit/MailRelayKit.h"
#include "cloud/testkit/WeatherServerKit.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerFixtures_test.h"
#include "project/DeviceModels.h"
#include "runtime/CommRTDev.h"
#include "runtime/CommRTFactories.h"
#include "runtime/ControllerRTLocal.h"
#include "simulator/SimBlkRig_test.h"
#include "simulator/SimClockBlks.h"
#include "simulator/SimHostedFixtures_test.h"
#include "simulator/SimNVFile.h"
#include "simulator/SimulatorFactories.h"
#include "simulator/WeatherMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace simservicetests {

// --- e-mail --------------------------------------------------------------------

TEST(SimServices, TheEmailBlockMailsThroughTheRelay) {
  MailRelayKit relay;
  ASSERT_TRUE(relay.Kit().IdentityServerUp());
  MovedServerPort port(FixedServerPort::kNotifications, relay.Port());
  EmailerFactoryWith("127.0.0.1", EmailerTimings{});

  auto *em = new EMFncBlkDef("X");
  std::snprintf(em->To, sizeof em->To, "%s", "ops@example.org");
  std::snprintf(em->Subject, sizeof em->Subject, "%s", "Plant alarm");
  // The %T1 is replaced by the value of block T1 when the mail is made, so T1 must be among the
  // rig's blocks and have its value set before the trigger.
  std::snprintf(em->Message, sizeof em->Message, "%s", "Temp %T1 now");
  em->Trigger = "Trig";
  auto *t1 = new AVFncBlkDef("T1");
  t1->Format.SetUnits("C");
  t1->Format.SetFormatIndex(1);
  simtest::SimBlkRig rig({em, t1, simtest::SourceAV("Trig")});
  rig.Set("T1", 21.5f);
  // One pass with the trigger at 0 comes first, so that the next pass sees it change from 0 to 1.
  rig.Set("Trig", 0.0f);
  rig.Pass(500);
  rig.Set("Trig", 1.0f);
  rig.Pass(500);
  EXPECT_EQ(rig.Value("X"), 1.0f);
  // The mail reaches the relay outside the pass, so the test waits for it before looking at the
  // list.
  ASSERT_TRUE(relay.WaitForMails(1));
  const RelayMail mail = relay.Mails()[0];
  EXPECT_TRUE(mail.wellFormed);
  // The relay reports the fields in their URL-encoded form, where a plus is a space and %40 is the
  // @ sign. The doubled pluses show that the value goes in as " 21.5 C ", with a space of its own
  // on each side besides those in the message text.
  EXPECT_EQ(mail.message, "Temp++21.5+C++now");
  EXPECT_EQ(mail.to, "ops%40example.org");
  EXPECT_EQ(mail.subject, "Plant+alarm");
  EXPECT_EQ(mail.application, "EMBLK");
  EXPECT_EQ(mail.origin, EmailSenderAddress(0));
  ResetEmailer();
}

// --- weather -------------------------------------------------------------------

TEST(SimServices, AWeatherBlockShowsWhatTheWeatherServerSays) {
  const char *place = "Trondheim";
  // Cached answers for this place are removed first, since one left by an earlier run could stand
  // in for the server's. The same loop at the end keeps this test's answers from later runs.
  for (const char *kind : {"wc", "wf"})
    DeleteRecFile(WeatherCacheName(place, kind).c_str(), nullptr);
  WeatherServerKit server;
  ASSERT_TRUE(server.Kit().IdentityServerUp());
  MovedServerPort port(FixedServerPort::kWeather, server.Port());
  SetWeatherServerHost("127.0.0.1");
  WeatherWireCurrent current;
  current.valueA = static_cast<uint64_t>(simtest::kStartUtc);
  current.temperature = -3.5f;
  current.humidity = 81.0f;
  server.SetCurrent(current);
  // Only the entry at index 1 gets a high of 4.0 and the others keep their defaults, so the value
  // of block F also proves that Day 1 picks the right entry.
  std::array<WeatherWireForecast, 3> forecasts{};
  forecasts[1].high = 4.0f;
  server.SetForecasts(1, forecasts);

  auto *wv = new WVFncBlkDef("T");
  std::snprintf(wv->Location, sizeof wv->Location, "%s", place);
  wv->Option = 1;
  auto *hum = new WVFncBlkDef("H");
  // The same place in capitals: three blocks with two spellings must still lead to just one
  // request for current conditions and one for forecasts.
  std::snprintf(hum->Location, sizeof hum->Location, "%s", "TRONDHEIM");
  hum->Parameter = 1;
  hum->Option = 1;
  auto *high = new WFVFncBlkDef("F");
  std::snprintf(high->Location, sizeof high->Location, "%s", place);
  high->Day = 1;
  high->Option = 1;
  {
    // The inner scope ends the rig, and the blocks running in it, before the server lookups are
    // reset and the cache records deleted below.
    simtest::SimBlkRig rig({wv, hum, high});
    ASSERT_TRUE(rig.Clock().WaitForWaitsBegun(0)); // the first fetch is over
    rig.Pass(500);
    EXPECT_EQ(rig.Value("T"), -3.5f);
    EXPECT_EQ(rig.Value("H"), 81.0f);
    EXPECT_EQ(rig.Value("F"), 4.0f);
    const std::vector<WeatherRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u); // one fetcher for both spellings
    EXPECT_EQ(requests[0].requestId, kWeatherCurrentConditions);
    EXPECT_EQ(requests[1].requestId, kWeatherForecasts);
    EXPECT_EQ(requests[0].location, place);
  }
  ResetServerLookups();
  for (const char *kind : {"wc", "wf"})
    DeleteRecFile(WeatherCacheName(place, kind).c_str(), nullptr);
}

// --- hosted controller ---------------------------------------------------------

RemoteSource SourceOf(int32_t transport, const char *comm, int32_t address, const char *block, int32_t reg = 0) {
  // A source points at either a register or a block: the Modbus test passes register 10, while the
  // simulated comms name a block and leave the register at 0. The comm name is cut if it would
  // overflow its fixed array.
  RemoteSource source(transport);
  std::snprintf(source.Comm, sizeof source.Comm, "%s", comm);
  source.DevAddr = address;
  source.Name = block;
  source.Register = reg;
  return source;
}

// Gives each test a hosted controller without leftover device records. A test adds its comms,
// devices and blocks to the controller first and only then creates runTime from it, as the run
// time is built from that definition.
class SimServicesHosted : public ::testing::Test, public simtest::ControllerLookups {
protected:
  SimServicesHosted() {
    controller = CreateControllerDef(kControllerHosted, false, "Plant");
    // Values saved by an earlier run could otherwise meet an expectation before anything was
    // transferred. The loops cover each pairing of these comms and addresses, including those the
    // tests use: InternalComm 248, SimA 1 and SimB 2.
    for (const char *comm : {"InternalComm", "SimA", "SimB"})
      for (int32_t address : {1, 2, 248})
        simtest::ForgetRecFile(SimNVFileName("Plant", comm, address));
    simtest::InstallHostedFactories();
  }
  // The destructor body runs before the members and base classes are destroyed, so the run time
  // ends while the factories and the controller definition still exist.
  ~SimServicesHosted() override { runTime.reset(); }

  float Get(const Cord &block) {
    // The two odd results tell failures apart in a test's output: -2 means the read was refused,
    // -1 that it succeeded without storing a value.
    float value = -1;
    return runTime->DevGetV(block, &value).IsOK() ? value : -2.0f;
  }

  controllerfixtures::SteppingClock stamps;
  simtest::CommFactoriesScope factories;
  std::unique_ptr<ControllerRT> runTime;
};

TEST_F(SimServicesHosted, AModbusReadBlockOfTheInternalDeviceFollowsARegisterPolledOnAPty) {
  // The pair's two ends act as a serial cable: the controller opens end A under the name COM7 and
  // the Modbus server answers on end B.
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  SetCommPortPath("COM7", pair.A().c_str());
  serialtest::ModbusRtuServer server(pair.B(), 5);
  ASSERT_TRUE(server.Ready());
  // The server counts registers from 0 and the block from 1, so index 9 here is the block's
  // register 10. With format index 1 the raw 215 reads as 21.5, and the later 300 as 30.0.
  server.SetRegister(9, 215); // register 10

  RefHolder<CommDef> bus = CreateCommDef(kPortSerial, false, "Bus");
  bus->GetPortSettings()->GetSerial()->SetPortName("COM7");
  bus->GetPortSettings()->GetSerial()->SetBaudRate(19200);
  controller->InsertComm(bus, -1);
  auto *rav = new RAVFncBlkDef("Remote");
  rav->Source = SourceOf(RemoteSource::kModbusRS485, "Bus", 5, "", 10);
  rav->Format.SetFormatIndex(1);
  // An hour is far longer than the test runs, so the time-out plays no part in the result.
  rav->TimeOut = BlkTimeInput(nullptr, false, 1, BlkTimeInput::kHours);
  Device("InternalComm", 248)->AddBlock(RefHolder<FncBlkDef>(rav));

  runTime.reset(CreateControllerRTLocal(*controller, false));
  ASSERT_TRUE(runTime);
  const Cord remote = Block("InternalComm", 248, "Remote");
  EXPECT_TRUE(WaitUntil([&] { return Get(remote) == 21.5f; })) << Get(remote);
  // A second value shows that the register is polled again and again, not read once at the start.
  server.SetRegister(9, 300);
  EXPECT_TRUE(WaitUntil([&] { return Get(remote) == 30.0f; })) << Get(remote);
  // The run time has the port open, so it is ended before the path behind COM7 is taken away.
  runTime.reset();
  SetCommPortPath("COM7", nullptr);
}

TEST_F(SimServicesHosted, TwoSimulatedCommsReadingAndWritingEachOtherRunWithoutDeadlock) {
  // Device 1 on SimA and device 2 on SimB (both PC-hosted, so their remote
  // blocks name any comm of the controller): each reads the other's Temp
  // into Mirror and writes its own Temp into the other's Inbox.
  struct Side {
    const char *comm;
    int32_t address;
    const char *otherComm;
    int32_t otherAddress;
  };
  // The second side is the first with the roles swapped, so the reads and writes cross in both
  // directions at once, which is the pattern that could lock up.
  for (const Side &side : {Side{"SimA", 1, "SimB", 2}, Side{"SimB", 2, "SimA", 1}}) {
    RefHolder<CommDef> comm = CreateCommDef(kPortSimulated, false, side.comm);
    controller->InsertComm(comm, -1);
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelNetDevPC, "Node", side.address, 0);
    // A new device may bring blocks of its own; they are removed until none is left, so that it
    // holds just the four added below.
    while (device->BlockCount(63) > 0)
      device->RemoveBlock(0);
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Temp")));
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Inbox")));
    auto *mirror = new RAVFncBlkDef("Mirror");
    mirror->Source = SourceOf(0, side.otherComm, side.otherAddress, "Temp");
    mirror->TimeOut = BlkTimeInput(nullptr, false, 1, BlkTimeInput::kHours);
    device->AddBlock(RefHolder<FncBlkDef>(mirror));
    auto *send = new WAVFncBlkDef("Send");
    send->Source = SourceOf(0, side.otherComm, side.otherAddress, "Inbox");
    send->Input = BlkInput("Temp", true, 0);
    send->ScanOn = BlkInput::Constant(1);
    // The steps made in this test, such as 22 to 23, are far larger than this 0.1.
    send->Threshold = BlkInput::Constant(0.1);
    send->Rate = BlkTimeInput(nullptr, false, 0, BlkTimeInput::kSeconds);
    device->AddBlock(RefHolder<FncBlkDef>(send));
    comm->InsertDevice(device, -1);
  }
  runTime.reset(CreateControllerRTLocal(*controller, false));
  ASSERT_TRUE(runTime);
  // The two values differ so that a block reading its own device shows up: Mirror on SimA would
  // then hold 11, not 22.
  ASSERT_TRUE(runTime->DevSetV(Block("SimA", 1, "Temp"), 11.0f).IsOK());
  ASSERT_TRUE(runTime->DevSetV(Block("SimB", 2, "Temp"), 22.0f).IsOK());
  // Each value must arrive by two routes: the 22 from SimB gets to SimA through SimA's own Mirror
  // read and through SimB's Send writing into Inbox. The same goes for the 11 the other way, and
  // all four must hold in one check.
  EXPECT_TRUE(WaitUntil([&] {
    return Get(Block("SimA", 1, "Mirror")) == 22.0f && Get(Block("SimB", 2, "Mirror")) == 11.0f &&
           Get(Block("SimA", 1, "Inbox")) == 22.0f && Get(Block("SimB", 2, "Inbox")) == 11.0f;
  }));
  // Both keep following while the windows write.
  ASSERT_TRUE(runTime->DevSetV(Block("SimB", 2, "Temp"), 23.0f).IsOK());
  // Only the Temp of SimB changed, so just the two blocks on SimA that depend on it are looked at.
  EXPECT_TRUE(WaitUntil([&] {
    return Get(Block("SimA", 1, "Mirror")) == 23.0f && Get(Block("SimA", 1, "Inbox")) == 23.0f;
  }));
  runTime.reset(); // stops every thread
}

} // namespace simservicetests
