// The reference tables of ESP32-family images, read back by the decoder of
// testdata/compiler: remote values of every source kind from a field device
// and from the controller's internal device, look-up builds, SCAN entries,
// write destinations, MQTT tables, the device option section and the touch
// thermostat's display section.
#include "compiler/KelvarProg.h"

#include "base/NumberText.h"
#include "base/TestPeer.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/ImageDecoder_test.h"
#include "compiler/RevodFixtures_test.h"
#include "compiler/qnProgParent.h"
#include "project/MarloEDisplayDef.h"
#include "project/SiteVariables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using RefProgram = std::unique_ptr<qnHwProg>;

// Answers the connections it knows and counts every question.
class RefCountingParent : public qnProgParent {
public:
  // The counter rises before the look-up, so a question about an unknown controller counts too. A
  // null name is looked up as the empty string, and on a miss out is left as the caller passed it.
  bool GetControllerConnection(const char *name, ProgConnection &out) override {
    ++calls;
    const auto it = known.find(name ? name : "");
    if (it == known.end())
      return false;
    out = it->second;
    return true;
  }
  int calls = 0;
  std::map<std::string, ProgConnection> known;
};

RAVFncBlkDef *RefRemote(const char *name, int32_t transport, int32_t address, const char *point = "") {
  auto *rv = new RAVFncBlkDef(name);
  rv->Source.Transport = transport;
  std::strcpy(rv->Source.Comm, "field");
  rv->Source.DevAddr = address;
  rv->Source.Name = point;
  return rv;
}

// Here reg is the number as a user enters it. The compiled Modbus TCP row starts one lower, so
// register 10 is expected as start 9.
RAVFncBlkDef *RefModbusTcp(const char *name, const char *host, int32_t port, int32_t address, int32_t reg) {
  auto *rv = RefRemote(name, RemoteSource::kModbusTCP, address);
  std::strcpy(rv->Source.IP, host);
  rv->Source.TcpPort = port;
  rv->Source.Register = reg;
  return rv;
}

// The password is the same for every block, so two blocks on one broker differ only in user name
// and topic. The port is left as the block's constructor sets it; the broker row then shows 1883.
RAVFncBlkDef *RefMqtt(const char *name, const char *broker, const char *user, const char *topic) {
  auto *rv = RefRemote(name, RemoteSource::kMqtt, 0);
  std::strcpy(rv->Source.Broker, broker);
  std::strcpy(rv->Source.Username, user);
  std::strcpy(rv->Source.Password, "secret");
  std::strcpy(rv->Source.Topic, topic);
  return rv;
}

// Field n (from 0) of a decoder line of comma-separated fields.
std::string RefField(const std::string &line, int n) {
  size_t start = 0;
  // The loop must stop once start is npos, because npos + 1 wraps to 0 and the search would begin
  // again at the front of the line.
  for (int i = 0; i < n && start != std::string::npos; ++i)
    start = line.find(',', start) == std::string::npos ? std::string::npos : line.find(',', start) + 1;
  if (start == std::string::npos)
    return "<none>";
  // For the last field find returns npos; the count is then far too large and substr cuts it at
  // the end of the line.
  return line.substr(start, line.find(',', start) - start);
}

// Gives "kind,area or function,address,index", such as "1,5,2,1". It reads the raw image, so tests
// that need nothing else run without Python. The block index is not checked and must belong to a
// block of the compiled device.
std::string RefSource(const qnHwProg &program, int32_t blockIndex) {
  // The record position of the block's row, then its first five bytes.
  const uint8_t *d = program.Data();
  const int32_t row = KelvarLayout::kBlockRows + KelvarLayout::kBlockRowSize * blockIndex;
  // Bytes 14 and 15 of the image hold the start of the record section, low byte first.
  const int32_t records = static_cast<int32_t>(d[14] | d[15] << 8);
  // Bytes 38 and 39 of a block row are a signed 16-bit offset counted from the start of the record
  // section, not from the start of the image.
  const int32_t at = records + static_cast<int16_t>(d[row + 38] | d[row + 39] << 8);
  char text[32];
  // The last two of the five bytes form one little-endian index. The longest text,
  // "255,255,255,65535", fits the buffer easily.
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", d[at], d[at + 1], d[at + 2], d[at + 3] | d[at + 4] << 8);
  return text;
}

// A controller of the family with its internal device (model 26 at 247,
// holding "Setpoint") and the comm "field": A (address 1) and B (address 2)
// of model 26, and a generic Modbus device at 5. B holds the digital "Fan"
// and the analog values "A0" to "A30".
struct RefNet {
  RefHolder<ControllerDef> controller;
  // These two pointers do not own anything; the objects live as long as the controller above holds
  // them.
  DeviceDef *internal = nullptr;
  CommDef *field = nullptr;
  RefHolder<DeviceDef> a, b, generic;

  RefNet() {
    controller = CreateControllerDef(kControllerESP, false, "Plant");
    // The new controller already has its internal comm at position 0 with the internal device in
    // it. The field comm is inserted later and leaves that position unchanged, which
    // NetworkBlockRowsByVersion relies on.
    internal = controller->GetComm(0)->GetDevice(0);
    revodfixtures::Add(*internal, new AVFncBlkDef("Setpoint"));
    RefHolder<CommDef> comm = CreateCommDef(0, false, "field");
    controller->InsertComm(comm, -1);
    field = comm.get();
    a = Empty(26, "A", 1);
    b = Empty(26, "B", 2);
    revodfixtures::Add(*b, new DVFncBlkDef("Fan"));
    // Registers run from 100 to 130, so A4 is found under register 104. The count of 31 is
    // deliberate for the peer reads: analog indexes from 28 on fall into area 70 instead of area
    // 5, so A29 and A30 exercise the second area.
    for (int i = 0; i <= 30; ++i)
      revodfixtures::Add(*b, new AVFncBlkDef(("A" + std::to_string(i)).c_str()))->Register = 100 + i;
    generic = CreateDeviceDef(21, "Gen", 5, 0);
    field->InsertDevice(a, -1);
    field->InsertDevice(b, -1);
    field->InsertDevice(generic, -1);
  }

  // Removes whatever blocks a new device of the model brings along, so that the indexes and counts
  // in the tests depend only on the blocks added there. Removing at 0 works because the remaining
  // blocks move up.
  static RefHolder<DeviceDef> Empty(int32_t model, const char *name, int32_t address) {
    RefHolder<DeviceDef> device = CreateDeviceDef(model, name, address, 0);
    while (device->BlockCount(63) > 0)
      device->RemoveBlock(0);
    return device;
  }
};

// The returned pointer owns the program. The text "base/topic" comes back in the row of a
// publishing device, and version 0 stands for a call that names no particular version.
RefProgram RefCompile(DeviceDef &device, qnProgParent *parent = nullptr, int32_t version = 0) {
  return RefProgram(CompileDeviceProgram("P", &device, version, parent, "base/topic", false));
}

// Results are asked for by key: Int for a number such as "mb1.rows", Str for a row such as
// "mb1.row.0", whose fields RefField can split. The tests assert Ok() first, since without a
// decoded image the keys mean nothing.
class RefDecoded : public DecodedImage {
public:
  explicit RefDecoded(const qnHwProg &program) : DecodedImage(program, "kelvar_decode.py") {}
};

// ---------------------------------------------------------------- field device

TEST(KelvarReferences, FieldDeviceResolvesEverySourceKind) {
  // The decoder is a Python script, so tests that build a RefDecoded skip when there is no
  // interpreter.
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefNet net;
  DeviceDef &a = *net.a;
  using revodfixtures::Add;
  Add(a, RefRemote("Fan", RemoteSource::kQuillonRS485, 2, "Fan"));
  Add(a, RefRemote("Low", RemoteSource::kQuillonRS485, 2, "A3"));
  Add(a, RefRemote("High", RemoteSource::kQuillonRS485, 2, "A30"));
  Add(a, RefRemote("Int", RemoteSource::kQuillonRS485, 247, "Setpoint"));
  // No device on the comm has address 9, and the next block names a point that B does not have.
  // Both must still compile, with source kind 0.
  Add(a, RefRemote("NoDev", RemoteSource::kQuillonRS485, 9, "X"));
  Add(a, RefRemote("NoBlk", RemoteSource::kQuillonRS485, 2, "Missing"));
  auto *reg = Add(a, RefRemote("Reg", RemoteSource::kModbusRS485, 5));
  reg->Source.Register = 40;
  // Same host, port and device address with neighbouring registers, which is what lets the two
  // reads share one request.
  Add(a, RefModbusTcp("Tcp10", "10.0.0.5", 502, 1, 10));
  Add(a, RefModbusTcp("Tcp11", "10.0.0.5", 502, 1, 11));
  auto *net1 = Add(a, RefRemote("Net1", RemoteSource::kQuillonTCP, 3, "Out"));
  // ExtraText is the controller name that the compiler passes to the parent program.
  std::strcpy(net1->Source.ExtraText, "Remote");
  auto *net2 = Add(a, RefRemote("Net2", RemoteSource::kQuillonTCP, 4, "In"));
  std::strcpy(net2->Source.ExtraText, "Remote");
  // This flag moves the point from source kind 6 and table np1 to kind 7 and table np2, where the
  // connection's alias is written instead of its host.
  net2->Source.CloudConnect = 1;
  auto *unknown = Add(a, RefRemote("Net3", RemoteSource::kQuillonTCP, 4, "In"));
  std::strcpy(unknown->Source.ExtraText, "Elsewhere");
  // An empty broker makes the source unresolved, so no subscription is expected.
  Add(a, RefMqtt("Blank", "", "u", "t"));

  RefCountingParent parent;
  ProgConnection remote;
  std::strcpy(remote.Host, "ctl.example");
  remote.Port = 5002;
  std::strcpy(remote.ConnectName, "remote-1");
  parent.known["Remote"] = remote;
  RefProgram program = RefCompile(a, &parent);
  ASSERT_TRUE(program);
  // Three network points give three questions although Net1 and Net2 name the same controller:
  // answers are not remembered between blocks.
  EXPECT_EQ(parent.calls, 3);
  // The internal device is read through identity keys, so it needs no look-up build of its own and
  // does not add to this count.
  EXPECT_EQ(dynamic_cast<const KELVARProgImpl &>(*program).LookUpCount(), 1); // B, built once

  const auto at = [&](const char *name) { return RefSource(*program, a.FindBlockIndex(name)); };
  const uint16_t key = KelvarIdentityKey(net.internal->FindBlock("Setpoint")->BlockId);
  // With a key of 0 the expectation for "Int" could not be told from an index that was never
  // filled in.
  ASSERT_NE(key, 0);
  // Peer reads: B's digital bit 0, analog index 3 behind 4 digital bytes,
  // index 30 in area 70 at register 8; the internal device by identity key.
  EXPECT_EQ(at("Fan"), "1,5,2,0");
  // The last number is the position in the third peer table: Fan 0, A3 1, A30 2.
  EXPECT_EQ(at("Low"), "1,5,2,1");
  EXPECT_EQ(at("High"), "1,70,2,2");
  EXPECT_EQ(at("Int"), "1,6,247," + std::to_string(key));
  // An unresolved peer read keeps the address it was given; only kind, area and index are zero.
  EXPECT_EQ(at("NoDev"), "0,0,9,0");
  EXPECT_EQ(at("NoBlk"), "0,0,2,0");
  EXPECT_EQ(at("Reg"), "3,3,5,0");
  // The last number is the position in the group table, not in the row table. Both reads share row
  // 0 yet have groups 0 and 1.
  EXPECT_EQ(at("Tcp10"), "8,0,0,0");
  EXPECT_EQ(at("Tcp11"), "8,0,0,1");
  EXPECT_EQ(at("Net1"), "6,0,0,0");
  EXPECT_EQ(at("Net2"), "7,0,0,0");
  // Kinds 6 and 7 count separately. Net3 is the second point of np1 and gets 1, while Net2,
  // compiled between them, is the first of np2 and gets 0.
  EXPECT_EQ(at("Net3"), "6,0,0,1");
  EXPECT_EQ(at("Blank"), "0,0,0,0");

  RefDecoded image(*program);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Int("check.sections_in_order"), 1);
  EXPECT_EQ(image.Int("sections"), program->Size());
  // Modbus TCP: registers 10 and 11 join one row of count 2.
  EXPECT_EQ(image.Int("mb1.rows"), 1);
  // Function 3, host, port, device address 1, start 9 (register 10 less one) and count 2. The
  // groups below give the offset within the row and then the row, so register 11 is offset 1 in
  // row 0.
  EXPECT_EQ(image.Str("mb1.row.0"), "3,10.0.0.5,502,1,9,2,0");
  EXPECT_EQ(image.Str("mb1.group.0"), "0,0,0");
  EXPECT_EQ(image.Str("mb1.group.1"), "1,0,1");
  EXPECT_EQ(image.Int("mb2.rows"), 0);
  // Network points: the known host and, for a controller the parent does
  // not know, the loopback default; the alias with port 10.
  EXPECT_EQ(image.Int("np1.entries"), 2);
  EXPECT_EQ(image.Str("np1.entry.0"), "ctl.example,5002,3,0,1");
  // The path is built from the block's source as controller, comm, device address and point name.
  EXPECT_EQ(image.Str("np1.entry.0.path.0"), "Remote.field.3.Out");
  EXPECT_EQ(image.Str("np1.entry.1"), "localhost,8150,4,0,1");
  EXPECT_EQ(image.Str("np2.entry.0"), "remote-1,10,4,0,1");
  EXPECT_EQ(image.Str("np2.group.0"), "0,0,0");
  // Peer reads in three levels: address 2 (areas 5 and 70), then 247.
  EXPECT_EQ(image.Str("pr.l1.0"), "2,2,0");
  EXPECT_EQ(image.Str("pr.l1.1"), "247,1,2");
  EXPECT_EQ(image.Str("pr.l2.0"), "5,2,0");
  EXPECT_EQ(image.Str("pr.l2.1"), "70,1,2");
  EXPECT_EQ(image.Str("pr.l2.2"), "6,1,3");
  EXPECT_EQ(image.Str("pr.l3.0"), "1,0,0"); // digital first
  // Register 16 is the 4 digital bytes plus 3 analog values of 4 bytes each. A30 below is the
  // third value of area 70, hence (30 - 28) * 4 = 8.
  EXPECT_EQ(image.Str("pr.l3.1"), "0,16,1");
  EXPECT_EQ(image.Str("pr.l3.2"), "0,8,2");
  EXPECT_EQ(image.Str("pr.l3.3"), "0,0," + std::to_string(key));
  // Peer Modbus: 8-byte rows, declared as written.
  EXPECT_EQ(image.Str("pm.l1.0"), "5,1,0");
  EXPECT_EQ(image.Str("pm.l2.0"), "3,1,0");
  // Register 40 is stored unchanged here, unlike the Modbus TCP row above, where the start is one
  // less than the register.
  EXPECT_EQ(image.Str("pm.l3.0"), "40,0");
  // Only the internal device lists the field comm's devices and blocks.
  EXPECT_EQ(image.Int("net.devices"), 0);
  EXPECT_EQ(image.Int("net.blocks"), 0);
  EXPECT_EQ(image.Int("iv.count"), 0);
  // Every remote reference counts: one host table, the Modbus TCP host.
  ResourceUsageRecord usage;
  program->ResourceUsage(usage);
  EXPECT_EQ(usage.count, 1.0f + 1.0f);
}

TEST(KelvarReferences, HostTextsTakeTheSiteVariables) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefNet net;
  using revodfixtures::Add;
  // The variable must be replaced before the tables are built, both in a block's own host text and
  // in the host that the parent returns.
  Add(*net.a, RefModbusTcp("Tcp", "${PLC}", 502, 1, 10));
  auto *point = Add(*net.a, RefRemote("Net", RemoteSource::kQuillonTCP, 3, "Out"));
  std::strcpy(point->Source.ExtraText, "Remote");
  auto *write = new WAVFncBlkDef("Out");
  write->Source.Transport = RemoteSource::kModbusTCP;
  std::strcpy(write->Source.IP, "${PLC}");
  write->Source.TcpPort = 502;
  Add(*net.a, write);
  RefCountingParent parent;
  ProgConnection remote;
  std::strcpy(remote.Host, "${CTL}");
  remote.Port = 5002;
  parent.known["Remote"] = remote;
  // The compiler reads the variables from this fixed path, so the file must be in place before
  // RefCompile. It is deleted straight after the compile and before the first assertion, so that a
  // failing test does not leave it behind for others.
  const std::string path = SiteVariablesPath();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    // The inner scope closes the stream, which puts the text on disk before the compiler opens the
    // file. Each line is a name, a comma and the value.
    std::ofstream out(path);
    out << "PLC,10.1.1.1\nCTL,ctl.site\n";
  }
  RefProgram program = RefCompile(*net.a, &parent);
  std::remove(path.c_str());
  RefDecoded image(*program);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(RefField(image.Str("mb1.row.0"), 1), "10.1.1.1");
  EXPECT_EQ(RefField(image.Str("np1.entry.0"), 0), "ctl.site");
  const std::string out = "rec." + std::to_string(net.a->FindBlockIndex("Out"));
  // The decoder gives the host field as hex digits: "1" is 31, "0" is 30 and "." is 2e. Eight
  // characters make 16 digits, and 32 bytes make the 64 digits padded to below.
  std::string host = "31302e312e312e31"; // "10.1.1.1", zero-padded to 32 bytes
  host.resize(64, '0');
  EXPECT_EQ(image.Str(out + ".host"), host);
  // The write's host and port and the read's are one Modbus TCP connection.
  ResourceUsageRecord usage;
  program->ResourceUsage(usage);
  EXPECT_EQ(usage.count, 1.0f + 1.0f);
}

// A full build compiles other devices to find where their points lie. If those builds resolved
// their own references as well, two devices that read each other would compile each other without
// end.
TEST(KelvarReferences, ReferenceOnlyBuildsCompileNothingAndAskNobody) {
  RefNet net;
  using revodfixtures::Add;
  // Every device reads points of every other, and over TCP.
  for (DeviceDef *d : {net.a.get(), net.b.get()}) {
    // A has address 1 and B address 2, so each device points at the other. A reads A3 of B, and B
    // reads the "Peer" block of A.
    const int32_t other = d->GetAddress() == 1 ? 2 : 1;
    Add(*d, RefRemote("Peer", RemoteSource::kQuillonRS485, other, other == 2 ? "A3" : "Peer"));
    auto *tcp = Add(*d, RefRemote("Net", RemoteSource::kQuillonTCP, 3, "Out"));
    std::strcpy(tcp->Source.ExtraText, "Remote");
    auto *local = new WAVFncBlkDef("Local");
    local->Source.Transport = RemoteSource::kLocalBlock;
    local->Source.Name = "Peer";
    Add(*d, local);
    auto *far = new WDVFncBlkDef("Far");
    far->Source.Transport = RemoteSource::kQuillonRS485;
    far->Source.DevAddr = other;
    far->Source.Name = "Peer";
    Add(*d, far);
    Add(*d, new SCANFncBlkDef("Scan"));
  }
  RefCountingParent parent;
  // The last argument, true, selects the reference-only build. The factory is called directly
  // because RefCompile passes fixed arguments.
  RefProgram lookUp(CreateKELVARProg("", net.a.get(), 0, &parent, "", true));
  ASSERT_TRUE(lookUp);
  EXPECT_EQ(parent.calls, 0);
  EXPECT_EQ(dynamic_cast<const KELVARProgImpl &>(*lookUp).LookUpCount(), 0);
  // The reference is left unresolved even though B and A3 exist; only the address from the block's
  // settings is written.
  EXPECT_EQ(RefSource(*lookUp, net.a->FindBlockIndex("Peer")), "0,0,2,0");
  EXPECT_EQ(RefSource(*lookUp, net.a->FindBlockIndex("Net")), "0,0,0,0");
  const uint8_t *d = lookUp->Data();
  const int32_t records = d[14] | d[15] << 8;
  // Absolute position of a named block's record, found in the same way as in RefSource.
  const auto record = [&](const char *name) {
    const int32_t row = KelvarLayout::kBlockRows + KelvarLayout::kBlockRowSize * net.a->FindBlockIndex(name);
    return records + static_cast<int16_t>(d[row + 38] | d[row + 39] << 8);
  };
  for (const char *name : {"Local", "Far"}) {
    SCOPED_TRACE(name);
    // Bytes 30 and 31 of a write record hold the destination index. 0xFFFF marks it as not looked
    // up, even for "Local", whose target is in the same device.
    EXPECT_EQ(d[record(name) + 30] | d[record(name) + 31] << 8, 0xFFFF);
  }
  EXPECT_EQ(d[record("Scan") + 21] | d[record("Scan") + 22] << 8, 0);

  // The full build compiles each target once; their own look-ups do not
  // happen.
  RefProgram full = RefCompile(*net.a, &parent);
  ASSERT_TRUE(full);
  EXPECT_EQ(parent.calls, 1); // A's own network point only
  // B for A's remote value, and A itself for the SCAN entry of B's
  // reference to A.
  EXPECT_EQ(dynamic_cast<const KELVARProgImpl &>(*full).LookUpCount(), 2);
  EXPECT_EQ(RefSource(*full, net.a->FindBlockIndex("Peer")), "1,5,2,0");
}

// ---------------------------------------------------------------- internal device

TEST(KelvarReferences, InternalDeviceServesItsFieldComm) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefNet net;
  using revodfixtures::Add;
  DeviceDef &in = *net.internal;
  Add(in, RefRemote("Blk", RemoteSource::kQuillonRS485, 2, "A3"));
  Add(in, RefRemote("NoDev", RemoteSource::kQuillonRS485, 9, "A3"));
  auto *byReg = Add(in, RefRemote("ByReg", RemoteSource::kModbusRS485, 2));
  // A register read aimed at a device with function blocks becomes a block reference: B's A4 has
  // register 104, so the source is expected as kind 4, the same as a read by name.
  byReg->Source.Register = 104;
  auto *viaSerial = Add(in, RefRemote("Serial", RemoteSource::kModbusRS485, 5));
  viaSerial->Source.Register = 7;
  viaSerial->Source.TcpPort = 0;
  // Field devices reading the internal device and a register of the generic one.
  auto *sp = Add(*net.a, RefRemote("Sp", RemoteSource::kQuillonRS485, 0, "Setpoint"));
  std::strcpy(sp->Source.Comm, kInternalCommName);
  auto *genReg = Add(*net.b, RefRemote("GenReg", RemoteSource::kModbusRS485, 5));
  genReg->Source.Register = 20;
  genReg->Source.TcpPort = 0;

  // Only the internal device is compiled, yet its tables also serve the reads made by A and B on
  // the field comm. That is why Sp and GenReg were added to those two devices.
  RefProgram program = RefCompile(in);
  ASSERT_TRUE(program);
  const auto at = [&](const char *name) { return RefSource(*program, in.FindBlockIndex(name)); };
  // Kind 4 carries the device address and the block index within that device; here it is A3 of B.
  EXPECT_EQ(at("Blk"), "4,0,2," + std::to_string(net.b->FindBlockIndex("A3")));
  EXPECT_EQ(at("NoDev"), "0,0,0,0");
  EXPECT_EQ(at("ByReg"), "4,0,2," + std::to_string(net.b->FindBlockByRegister(104)));
  EXPECT_EQ(at("Serial"), "5,0,0,0");

  RefDecoded image(*program);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Int("check.sections_in_order"), 1);
  // Table 2: the request with its id, and a row that only starts at the
  // generic device's register 20 (the function code of an analog block: 3).
  EXPECT_EQ(image.Int("mb2.rows"), 2);
  // Registers 7 and 20 become starts 6 and 19. They lie too far apart to join, so each has a row
  // of its own, and the serial port name stands where Modbus TCP has the host.
  EXPECT_EQ(image.Str("mb2.row.0"), "3,COM1,0,5,6,1,0");
  EXPECT_EQ(image.Str("mb2.row.1"), "3,COM1,0,5,19,1,0");
  EXPECT_EQ(image.Str("mb2.group.1"), "0,1,0");
  // The internal value that A reads, by identity key.
  RefHolder<FncBlkDef> setpoint = in.FindBlock("Setpoint");
  EXPECT_EQ(image.Int("iv.count"), 1);
  // Each row pairs the identity key that readers send with the index of the block that answers it.
  EXPECT_EQ(image.Str("iv.0"), std::to_string(KelvarIdentityKey(setpoint->BlockId)) + "," +
                                   std::to_string(in.FindBlockIndex("Setpoint")));

  // Without a controller the references name the field block kind only.
  RefHolder<DeviceDef> alone = RefNet::Empty(26, "Alone", 247);
  // This comm belongs to no controller, so there is no field comm on which address 2 could be
  // searched. The source keeps kind 4 with address 0 and index 65535.
  RefHolder<CommDef> internalComm = CreateCommDef(0, false, kInternalCommName);
  internalComm->InsertDevice(alone, -1);
  Add(*alone, RefRemote("Blk", RemoteSource::kQuillonRS485, 2, "A3"));
  RefProgram orphan = RefCompile(*alone);
  EXPECT_EQ(RefSource(*orphan, 0), "4,0,0,65535");
}

TEST(KelvarReferences, NetworkBlockRowsByVersion) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefNet net;
  // Depth 3 and two points give a size that differs from a plain value's, which the word count at
  // the end of the row must reflect.
  auto *snp = revodfixtures::Add(*net.b, new SNPFncBlkDef("Snp"));
  snp->Depth = 3;
  snp->Register = 300;
  auto *points = CreateMutableNameList();
  points->Add("Fan");
  points->Add("A0");
  snp->Points = RefHolder<NameList>(points);
  // One digital and one analog block are overridden, so the numbering of the override bits must
  // run across both kinds.
  net.b->FindBlock("Fan")->ManualOverride = 1;
  net.b->FindBlock("A1")->ManualOverride = 1;
  // The flag words says whether rows of this model and version carry the word count as an extra
  // last field.
  struct Case {
    int32_t model, version;
    bool words;
  };
  // The device under test takes the internal device's place.
  CommDef *internalComm = net.controller->GetComm(0);
  for (const Case c : {Case{26, 33, true}, Case{27, 23, false}}) {
    SCOPED_TRACE(c.version);
    RefHolder<DeviceDef> device = RefNet::Empty(c.model, "V", 7);
    // Inserted at 0, ahead of the fixture's own internal device, and removed again at the end of
    // the pass so that the second model starts from the same controller.
    internalComm->InsertDevice(device, 0);
    RefProgram program = RefCompile(*device, nullptr, c.version);
    RefDecoded image(*program);
    ASSERT_TRUE(image.Ok());
    EXPECT_EQ(image.Int("check.sections_in_order"), 1);
    EXPECT_EQ(image.Str("net.controller"), "Plant");
    EXPECT_EQ(image.Str("net.comm"), "field");
    EXPECT_EQ(image.Int("net.devices"), 2); // A and B; the generic Modbus device is left out
    // 31 analog values, Fan and Snp make 33. The generic device adds none.
    EXPECT_EQ(image.Int("net.blocks"), 33);
    EXPECT_EQ(RefField(image.Str("net.dev.1"), 1), "B(02)");
    EXPECT_EQ(RefField(image.Str("net.dev.1"), 5), "0"); // B's first block row: A has none
    EXPECT_EQ(RefField(image.Str("net.dev.1"), 4), "32"); // analog blocks: A0 to A30 and Snp
    // A has no blocks; B's rows: A0 to A30, Fan, Snp. Override bits run
    // over the listed blocks: A1 gets 0, Fan 1, the others none.
    const std::string a1 = image.Str("net.blk.1");
    EXPECT_EQ(RefField(a1, 0), "0");
    EXPECT_EQ(RefField(a1, 1), "A1");
    EXPECT_EQ(RefField(a1, 2), "1");
    EXPECT_EQ(RefField(a1, 4), "0");
    EXPECT_EQ(RefField(image.Str("net.blk.2"), 4), "-1");
    const std::string fan = image.Str("net.blk.31");
    EXPECT_EQ(fan.substr(0, 14), "1,Fan,0,On/Off");
    EXPECT_EQ(RefField(fan, 4), "1");
    EXPECT_EQ(RefField(fan, 6), "0"); // minimum
    EXPECT_EQ(RefField(fan, 7), "1"); // maximum
    const std::string snpRow = image.Str("net.blk.32");
    EXPECT_EQ(RefField(snpRow, 1), "Snp");
    EXPECT_EQ(RefField(snpRow, 10), c.words ? std::to_string((2 + 6) * 3 + 1) : "<none>");
    EXPECT_EQ(RefField(image.Str("net.blk.0"), 10), c.words ? "1" : "<none>");
    internalComm->RemoveDevice(internalComm->IndexOfDevice(device.get()));
  }
}

// ---------------------------------------------------------------- SCAN, WAV and WDV

TEST(KelvarReferences, ScanEntriesAreOrderedUniquePairsAndTriples) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefNet net;
  using revodfixtures::Add;
  Add(*net.a, new SCANFncBlkDef("Scan"));
  // B reads A ... no: A scans what the comm reads. B and the generic device
  // are read by name and by register, some twice.
  Add(*net.b, RefRemote("R1", RemoteSource::kQuillonRS485, 1, "Scan"));
  // Reads made by A itself count as well. A29 and A30 share area 70 and must fall together into
  // one entry.
  Add(*net.a, RefRemote("R2", RemoteSource::kQuillonRS485, 2, "A30"));
  Add(*net.a, RefRemote("R3", RemoteSource::kQuillonRS485, 2, "A29"));
  Add(*net.a, RefRemote("R4", RemoteSource::kQuillonRS485, 2, "Fan"));
  // Out of order and with 12 twice, so that both the sorting and the removal of duplicates are
  // exercised.
  for (int32_t reg : {12, 11, 12}) {
    // The block count grows with every block added, which keeps the names unique even though
    // register 12 appears twice.
    auto *r = Add(*net.b, RefRemote(("M" + std::to_string(reg) + std::to_string(net.b->BlockCount(63))).c_str(),
                                    RemoteSource::kModbusRS485, 5));
    r->Source.Register = reg;
  }
  RefProgram program = RefCompile(*net.a);
  RefDecoded image(*program);
  ASSERT_TRUE(image.Ok());
  const std::string scan = "rec." + std::to_string(net.a->FindBlockIndex("Scan"));
  // Seven reads give five entries: A29 with A30 and the repeated register 12 each collapse into
  // one. Peer entries hold address and area; register entries hold address, function and the
  // register less one, so 11 and 12 appear as 10 and 11.
  EXPECT_EQ(image.Int(scan + ".entries"), 5);
  EXPECT_EQ(image.Str(scan + ".0"), "1,5,0");  // A's own SCAN block is analog below 28
  EXPECT_EQ(image.Str(scan + ".1"), "2,5,0");  // Fan
  EXPECT_EQ(image.Str(scan + ".2"), "2,70,0"); // A29 and A30 once
  EXPECT_EQ(image.Str(scan + ".3"), "5,3,10");
  EXPECT_EQ(image.Str(scan + ".4"), "5,3,11");
}

TEST(KelvarReferences, WriteDestinationsByKindAndVersion) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  struct Case {
    int32_t transport, version;
    bool digital;
    int code, index;
    const char *host;
  };
  RefNet net;
  const int32_t target = net.b->FindBlockIndex("A3");
  // Code 255 with index 0 is a destination the version cannot serve, such as a peer write at
  // version 31 that works at 33. The code of a local write also depends on the version, 3 at 33
  // and 0 at 30. The Modbus kinds store register 42 as 41.
  const Case cases[] = {
      {RemoteSource::kQuillonRS485, 33, false, 0, target, ""},
      {RemoteSource::kQuillonRS485, 31, false, 255, 0, ""},
      {RemoteSource::kLocalBlock, 33, false, 3, -1, ""}, // index of the block itself, filled below
      {RemoteSource::kLocalBlock, 30, true, 0, -1, ""},
      {RemoteSource::kModbusRS485, 33, true, 2, 41, "COM1"},
      {RemoteSource::kModbusTCP, 33, false, 1, 41, "10.0.0.9"},
      {RemoteSource::kQuillonTCP, 33, false, 255, 0, "10.0.0.9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.transport) + " v" + std::to_string(c.version));
    // A fresh device for each case keeps the write at index 0. It must be on the field comm for
    // address 2 to lead to B, and it is taken off again below so that the next device can use
    // address 8.
    RefHolder<DeviceDef> device = RefNet::Empty(26, "W", 8);
    net.field->InsertDevice(device, -1);
    // The casts give both branches the common base type, without which the conditional expression
    // would not compile.
    WRVFncBlkDef *w = c.digital ? static_cast<WRVFncBlkDef *>(new WDVFncBlkDef("Out"))
                                : static_cast<WRVFncBlkDef *>(new WAVFncBlkDef("Out"));
    w->Source.Transport = c.transport;
    w->Source.DevAddr = 2;
    // A local write names itself, the only block of the device, so its destination index is 0.
    // That is the value expected for the cases marked -1.
    w->Source.Name = c.transport == RemoteSource::kLocalBlock ? "Out" : "A3";
    w->Source.Register = 42;
    std::strcpy(w->Source.IP, "10.0.0.9");
    w->Source.TcpPort = 502;
    revodfixtures::Add(*device, w);
    RefProgram program = RefCompile(*device, nullptr, c.version);
    RefDecoded image(*program);
    ASSERT_TRUE(image.Ok());
    EXPECT_EQ(image.Int("rec.0.dest"), c.code);
    EXPECT_EQ(image.Int("rec.0.index"), c.index < 0 ? 0 : c.index);
    // Address and port are written as set in the block, also for kinds that do not use them.
    EXPECT_EQ(image.Int("rec.0.addr"), 2);
    EXPECT_EQ(image.Int("rec.0.port"), 502);
    ResourceUsageRecord usage;
    program->ResourceUsage(usage);
    // Only a write over Modbus TCP takes up a connection; the failed network write does not,
    // although it has a host.
    EXPECT_EQ(usage.count, c.transport == RemoteSource::kModbusTCP ? 1.0f : 0.0f);
    net.field->RemoveDevice(net.field->IndexOfDevice(device.get()));
  }
}

TEST(KelvarReferences, WeatherLocationsAreListedOnce) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefHolder<DeviceDef> device = RefNet::Empty(26, "Wx", 1);
  // Oslo appears twice, so the list is Oslo at 0 and Bergen at 1, in order of first use. The
  // records of the first and third block must both refer to 0.
  const char *now[] = {"Oslo,NO", "Bergen,NO", "Oslo,NO"};
  for (int i = 0; i < 3; ++i)
    std::strcpy(revodfixtures::Add(*device, new WVFncBlkDef(("Wv" + std::to_string(i)).c_str()))->Location, now[i]);
  // WFV blocks have a list of their own. Bergen is entry 0 there, although it is entry 1 in the
  // list of the WV blocks.
  std::strcpy(revodfixtures::Add(*device, new WFVFncBlkDef("Wfv"))->Location, "Bergen,NO");
  RefProgram program = RefCompile(*device);
  RefDecoded image(*program);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Int("check.sections_in_order"), 1);
  EXPECT_EQ(image.Int("wl1.count"), 2);
  EXPECT_EQ(image.Str("wl1.1"), "Bergen,NO");
  EXPECT_EQ(image.Int("wl2.count"), 1);
  EXPECT_EQ(image.Str("wl2.0"), "Bergen,NO");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(image.Int("rec." + std::to_string(device->FindBlockIndex(("Wv" + std::to_string(i)).c_str())) +
                        ".location"),
              i == 1 ? 1 : 0);
  EXPECT_EQ(image.Int("rec." + std::to_string(device->FindBlockIndex("Wfv")) + ".location"), 0);
}

// ---------------------------------------------------------------- MQTT

TEST(KelvarReferences, MqttSubscriptionsBrokersAndPublishing) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefNet net;
  using revodfixtures::Add;
  DeviceDef &a = *net.a;
  // Added as host1, host2, host1: host1's entries move together and the
  // source references follow their rows.
  Add(a, RefMqtt("M1", "host1", "first", "t/1"));
  Add(a, RefMqtt("M2", "host2", "x", "t/2"));
  // Same broker as M1 but another user name. The broker row is shared, and "second" must not
  // replace "first".
  Add(a, RefMqtt("M3", "host1", "second", "t/3"));
  MqttSettings settings;
  std::strcpy(settings.Broker, "ctl-broker");
  std::strcpy(settings.UserName, "ctl");
  settings.Port = 8883;
  net.controller->SetMqttSettings(settings);
  net.b->FindBlock("A5")->Format.Set("", 0, 0, 100);
  // This block exists just long enough for its cord to be taken and published. It has to be
  // removed after SetPublishedPoints, which leaves the controller with a published point whose
  // block is gone.
  revodfixtures::Add(*net.b, new AVFncBlkDef("Gone"));
  CordList points;
  for (const char *name : {"A5", "Gone", "Fan"}) {
    Cord cord;
    net.b->GetBlockCord(cord, net.b->FindBlockIndex(name));
    points.push_back(cord);
  }
  net.controller->SetPublishedPoints(points, false);
  net.b->RemoveBlock(net.b->FindBlockIndex("Gone"));

  RefProgram program = RefCompile(a);
  ASSERT_TRUE(program);
  EXPECT_EQ(RefSource(*program, a.FindBlockIndex("M1")), "9,0,0,0");
  // Grouping by broker gives the rows t/1, t/3, t/2. M3 was added last but now sits at 1, and M2
  // moves to 2.
  EXPECT_EQ(RefSource(*program, a.FindBlockIndex("M3")), "9,0,0,1");
  EXPECT_EQ(RefSource(*program, a.FindBlockIndex("M2")), "9,0,0,2");
  RefDecoded image(*program);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Int("check.sections_in_order"), 1);
  EXPECT_EQ(image.Int("mqtt.subs"), 3);
  EXPECT_EQ(image.Str("mqtt.sub.1"), "t/3,,0,0,1");
  EXPECT_EQ(image.Str("mqtt.sub.2"), "t/2,,0,1,2");
  EXPECT_EQ(image.Int("mqtt.runs"), 2);
  // A run is the broker row, the first subscription and the number of them: broker 0 has two from
  // row 0, broker 1 has one from row 2.
  EXPECT_EQ(image.Str("mqtt.run.0"), "0,0,2");
  EXPECT_EQ(image.Str("mqtt.run.1"), "1,2,1");
  // One row per host and port, the first user name kept, the controller's
  // broker last.
  EXPECT_EQ(image.Int("mqtt.brokers"), 3);
  EXPECT_EQ(image.Str("mqtt.broker.0"), "host1,first,secret,1883");
  EXPECT_EQ(image.Str("mqtt.broker.2"), "ctl-broker,ctl,,8883");
  // The deleted block's point is left out; 0 to 100 gives a threshold of 0.5.
  EXPECT_EQ(image.Int("mqtt.pubpts"), 2);
  EXPECT_EQ(image.Int("mqtt.pubdevs"), 1);
  // The row carries the base topic, the device name with its address, and the names of comm and
  // controller. It ends with the first point row, 0, and the number of points, 2.
  EXPECT_EQ(image.Str("mqtt.pubdev.0"), "2,base/topic,B(02),2,field,Plant,0,2");
  const std::string fan = "Fan," + std::to_string(net.b->FindBlockIndex("Fan"));
  const std::string a5 = "A5," + std::to_string(net.b->FindBlockIndex("A5")) + ",0.5";
  // By the character sum of the names: "Fan" weighs more than "A5".
  EXPECT_EQ(image.Str("mqtt.pubpt.0"), a5);
  // Only the name and index are compared, as this test does not fix the threshold of the digital
  // point.
  EXPECT_EQ(image.Str("mqtt.pubpt.1").substr(0, fan.size()), fan);
  ResourceUsageRecord usage;
  program->ResourceUsage(usage);
  // One connection for each of the three broker rows, however many subscriptions share them.
  EXPECT_EQ(usage.count, 3.0f);

  // A device of no controller writes the run and subscription tables only.
  RefHolder<DeviceDef> alone = RefNet::Empty(26, "Alone", 3);
  Add(*alone, RefMqtt("M1", "host1", "first", "t/1"));
  RefProgram orphan = RefCompile(*alone);
  RefDecoded lone(*orphan);
  ASSERT_TRUE(lone.Ok());
  EXPECT_EQ(lone.Int("mqtt.subs"), 1);
  EXPECT_EQ(lone.Str("mqtt.run.0"), "0,0,1");
  EXPECT_EQ(lone.Str("mqtt.brokers"), "none");
  // Nine header words, 342 to 374 in steps of 4, stay zero when the broker and publishing tables
  // are not written.
  for (int32_t word = 342; word <= 374; word += 4)
    EXPECT_EQ(orphan->Data()[word] | orphan->Data()[word + 1] << 8, 0) << word;
}

// ---------------------------------------------------------------- option and display sections

TEST(KelvarReferences, OptionSectionListsTheDisplayParameters) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefHolder<DeviceDef> device = RefNet::Empty(26, "O", 1);
  auto *temp = revodfixtures::Add(*device, new AVFncBlkDef("Temp"));
  // The minimum of -1e37 means that no lower limit is set; the option row is expected to show it
  // as -9999.
  temp->Format.Set("degF", 1, -1e37f, 90);
  auto *hum = revodfixtures::Add(*device, new AVFncBlkDef("Hum"));
  hum->Format.Set("%RH", 0, 0, 100);
  DisplayParmList &list = device->GetDisplayParmList();
  list.BlankDisplay = 1;
  list.BlankDelay = 60;
  list.BacklightOff = 0;
  list.DisplayControlBlock = 1;
  // The middle entry names no block of the device and must be dropped, so three entries give two
  // rows and Hum moves up to row 1.
  const char *names[] = {"Temp", "Nothing", "Hum"};
  for (int i = 0; i < 3; ++i) {
    list.EnsureEntry(i);
    RefHolder<DisplayParm> entry = list.EntryAt(i);
    entry->BlockName = names[i];
    std::strcpy(entry->Label, "Label-long");
    entry->FlagA = 1;
    entry->FlagC = 1;
    entry->FlagD = 1;
  }
  RefProgram program = RefCompile(*device);
  RefDecoded image(*program);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Int("check.sections_in_order"), 1);
  EXPECT_EQ(image.Int("opt.blank"), 60);
  EXPECT_EQ(image.Int("opt.backlight"), 0);
  // The test never sets this value, so 7 is what a new parameter list brings along.
  EXPECT_EQ(image.Int("opt.return"), 7);
  EXPECT_EQ(image.Int("opt.option"), 1);
  EXPECT_EQ(image.Int("opt.rows"), 2);
  // Both entries have the same flags set, so the difference between 25 here and 21 in the next row
  // comes from the formats of the two blocks.
  EXPECT_EQ(image.Str("opt.row.0"), std::to_string(device->FindBlockIndex("Temp")) + ",Label-long,25,degF,-9999,90");
  EXPECT_EQ(image.Str("opt.row.1"), std::to_string(device->FindBlockIndex("Hum")) + ",Label-long,21,%RH,0,100");
}

TEST(KelvarReferences, ThermostatDisplaySection) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefHolder<DeviceDef> device = RefNet::Empty(31, "T", 1);
  auto *sp = revodfixtures::Add(*device, new AVFncBlkDef("Sp"));
  sp->Format.Set("C", 1, 10, 30);
  revodfixtures::Add(*device, new TXTFncBlkDef("Txt"));
  MarloEDisplayDef &display = device->GetMarloEDisplayDef();
  // Kinds 2, 1 (with equal lists), 7 (written as 0) and 6.
  const int32_t layouts[] = {2, 1, 7, 6};
  for (int i = 0; i < 4; ++i) {
    display.EnsureEntry(i);
    HomePage &page = *display.EntryAt(i);
    page.Layout = layouts[i];
    std::snprintf(page.Title, sizeof page.Title, "Page %d", i);
    // Page 3 has a title like the others, but being hidden it must come out as an empty text.
    page.TitleHidden = i == 3;
    page.PageFlag1 = 1;
    // Set for page 0 alone, which makes its last field 18 where the other pages have 2.
    page.PageFlag2 = i == 0;
    for (HomePageIcon &icon : page.Icons) {
      icon.Input = "Sp";
      icon.Values = {{1.0f, 4}, {2.0f, 5}};
    }
    // Five icons share one list of values and the sixth differs, so equal lists can be merged
    // while the odd one must be kept.
    page.Icons[5].Values = {{9.0f, 9}};
    page.Params[0].Input = "Sp";
    page.Params[1].Input = "Txt";
    page.Params[1].DisplayStyle = 1;
    // This parameter has no input and brings its own units. It must be written with block index
    // -1, "kPa" and the range 0 to 100.
    page.Params[2].UseBlockDefinitions = 0;
    std::strcpy(page.Params[2].Units, "kPa");
  }
  // Parameter rows have one more field at version 33, number 15, which must be missing at 32.
  for (int32_t version : {33, 32}) {
    SCOPED_TRACE(version);
    RefProgram program = RefCompile(*device, nullptr, version);
    RefDecoded image(*program);
    ASSERT_TRUE(image.Ok());
    EXPECT_EQ(image.Int("check.sections_in_order"), 1);
    EXPECT_EQ(image.Int("opt.rows"), 4);
    EXPECT_EQ(image.Int("disp.items"), 4);
    // Layout, first parameter, number of parameters, first list, number of lists, title and flags.
    // The parameters follow on from page to page: 0 + 4 = 4, 4 + 2 = 6, 6 + 1 = 7, and 7 + 7 = 14
    // in all.
    EXPECT_EQ(image.Str("disp.item.0"), "2,0,4,0,2,Page 0,18");
    EXPECT_EQ(image.Str("disp.item.1"), "1,4,2,2,6,Page 1,2");
    EXPECT_EQ(image.Str("disp.item.2"), "0,6,1,0,0,Page 2,2");
    EXPECT_EQ(image.Str("disp.item.3"), "6,7,7,2,0,,2"); // item 1's first list; its text suppressed
    EXPECT_EQ(image.Int("disp.params"), 14);
    const std::string spIndex = std::to_string(device->FindBlockIndex("Sp"));
    const std::string txtIndex = std::to_string(device->FindBlockIndex("Txt"));
    const std::string tail = version == 33 ? ",0" : "";
    const std::string limits = ",0,0,0,-1e+37,-1e+37";
    EXPECT_EQ(image.Str("disp.param.0"), "0,3,,C,1,10,30," + spIndex + ",1,0" + limits + tail);
    const std::string txtRow = image.Str("disp.param.1");
    EXPECT_EQ(RefField(txtRow, 0), "2");
    EXPECT_EQ(RefField(txtRow, 1), "4");
    EXPECT_EQ(RefField(txtRow, 7), txtIndex);
    EXPECT_EQ(RefField(txtRow, 15), version == 33 ? "7" : "<none>");
    EXPECT_EQ(image.Str("disp.param.2"), "0,3,,kPa,1,0,100,-1,1,0" + limits + tail);
    EXPECT_EQ(image.Str("disp.param.6"), "0,2,,C,1,10,30," + spIndex + ",1,0" + limits + tail);
    EXPECT_EQ(RefField(image.Str("disp.param.13"), 1), "0");
    // Lists: {1:4, 2:5} stored once, {9:9} once.
    EXPECT_EQ(image.Int("disp.lists"), 8);
    EXPECT_EQ(image.Str("disp.list.0"), "1," + spIndex + ",0,2");
    EXPECT_EQ(image.Str("disp.list.1"), "1," + spIndex + ",0,2");
    EXPECT_EQ(image.Str("disp.list.3"), "1," + spIndex + ",2,1");
    EXPECT_EQ(image.Str("disp.list.7"), "1," + spIndex + ",0,2");
    EXPECT_EQ(image.Int("disp.entries"), 3);
    EXPECT_EQ(image.Str("disp.entry.2"), "9,9");
  }

  // A device without pages must still produce the sections, with every table empty and the size of
  // the image matching.
  RefHolder<DeviceDef> bare = RefNet::Empty(31, "Bare", 2);
  RefProgram empty = RefCompile(*bare);
  RefDecoded image(*empty);
  ASSERT_TRUE(image.Ok());
  EXPECT_EQ(image.Int("check.sections_in_order"), 1);
  EXPECT_EQ(image.Int("opt.rows"), 0);
  for (const char *table : {"disp.items", "disp.params", "disp.lists", "disp.entries"})
    EXPECT_EQ(image.Int(table), 0) << table;
  EXPECT_EQ(image.Int("sections"), empty->Size());
}

} // namespace
