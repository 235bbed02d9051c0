// The remote run time's definition transfers: the chunk table of SetDef and
// SyncDef, their retries, versions and limits, the comm and device
// definitions, and GetDef's chunk sequence, against the recording client and
// against the controller stand-in.
#include "cloud/ControllerRTRemote.h"

#include "RemoteRTFixtures_test.h"
#include "base/CompressedBlock.h"
#include "cloud/ControllerRTRemoteDirect.h"
#include "cloud/TransactionRecords.h"
#include "cloud/testkit/NcStandIn.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerFixtures_test.h"
#include "project/DeviceDef.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "project/RTResultCodes.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using controllerfixtures::RichController;
using jobtest::ProgressRecorder;
using remotert::FakeLinkRemote;
using remotert::ReplyRecord;
using remotert::ScriptedReply;
using remotert::SentRequest;

/// A fake-link run time that notes its retry pauses instead of sleeping.
class PausingRemote final : public FakeLinkRemote {
public:
  // One entry per retry pause, in milliseconds and in call order, so a test can check both the
  // number of pauses and their lengths without waiting for them.
  std::vector<int32_t> pauses;

protected:
  void RetryPause(int32_t ms) override { pauses.push_back(ms); }
};

/// A record around a request body, so that a reader takes it.
std::vector<uint8_t> Wrap(const std::vector<uint8_t> &body) {
  // Recorded request bodies come without a record header, while pStreamReader expects one. Type
  // and version are 0 because the readers built on these bytes never look at them. Callers keep
  // the result in a named local, since the reader is given only a pointer and a length into it.
  return ReplyRecord(0, 0, [&](pStreamW &w) { w.Write(body.data(), static_cast<int32_t>(body.size())); });
}

// The fields of one SetDef or SyncDef chunk. total is the size of the whole definition, size that
// of this chunk's data, and number runs from 1 to count.
struct ChunkFields {
  uint32_t total = 0, size = 0, number = 0, count = 0, transferId = 0;
  std::vector<uint8_t> data;
};

// Reads the fields in the order they stand in the body: four numbers, the data, then the transfer
// id. The id has no fixed offset, so it reads correctly only once exactly size bytes of data have
// been consumed.
ChunkFields ReadDefChunk(const std::vector<uint8_t> &body) {
  ChunkFields f;
  const std::vector<uint8_t> rBytes = Wrap(body);
    pStreamReader r(rBytes.data(), static_cast<int32_t>(rBytes.size()));
  r.GetUInt32(&f.total);
  r.GetUInt32(&f.size);
  r.GetUInt32(&f.number);
  r.GetUInt32(&f.count);
  f.data.resize(f.size);
  r.Read(f.data.data(), static_cast<int32_t>(f.size));
  r.GetUInt32(&f.transferId);
  return f;
}

ScriptedReply Refusal(const char *text) {
  // The code and text travel inside the error record, and the tests expect both back from the
  // transfer as its own status.
  const StatusResult status(kRTRemoteFailed, text);
  return ScriptedReply{kTxErrorReplyId,
                       ReplyRecord(kTxErrorRecordType, kTxVersion, [&](pStreamW &w) { status.Write(w); })};
}

/// A network controller whose own program (device 0 of comm 0) holds
/// blocks blocks at least, and a comm "bus" with one device.
RefHolder<ControllerDef> PlainController(int32_t blocks = 0) {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  controller->InsertComm(comm, -1);
  comm->InsertDevice(CreateDeviceDef(kModelRerov5A, "Room", 1, 0), -1);
  DeviceDef *own = controller->GetComm(0)->GetDevice(0);
  // The loop tests the device's block count, not n, so blocks the device already has count towards
  // the target. With the default of 0 it adds nothing. n only keeps the names apart: S0, S1, S2.
  for (int32_t n = 0; own->BlockCount(63) < blocks; ++n)
    own->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("S" + std::to_string(n)).c_str())));
  return controller;
}

std::vector<uint8_t> OuterBytes(ControllerDef &controller) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The writer's scope ends before the stream is copied, so anything its destructor still writes
    // is in the returned bytes.
    pStreamWriter w(stream.get(), 1, 1);
    controller.Write(w, true);
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
}

// A definition size with the chunk count it must give and the time-out of its last chunk. Earlier
// chunks have a fixed time-out, so the table doesn't list it.
struct ChunkCase {
  uint32_t bytes;
  uint32_t chunks;
  int32_t lastTimeOutMs;
};

TEST(RemoteDefTransfer, ChunksCarryTheirRecordTimeOutsAndProgress) {
  // A full chunk holds 6390 bytes. The sizes probe that edge: 6390 just fills one chunk, 6391
  // spills a single byte into a second, and 63900 fills ten with no empty eleventh.
  const ChunkCase cases[] = {{6390, 1, 6000}, {6391, 2, 6000}, {63900, 10, 20000}, {1, 1, 6000}};
  for (const ChunkCase &c : cases) {
    SCOPED_TRACE(c.bytes);
    PausingRemote rt;
    ProgressRecorder monitor;
    std::vector<uint8_t> bytes(c.bytes);
    // The pattern runs 3, 10, 17 and repeats every 256 bytes. As 6390 is not a multiple of 256,
    // each chunk starts at another point of it, so swapped or repeated chunks would show in the
    // joined bytes.
    for (size_t k = 0; k < bytes.size(); ++k)
      bytes[k] = static_cast<uint8_t>(k * 7 + 3);
    const uint32_t id = ControllerRTRemote::NewTransferId();
    ASSERT_LE(id, 32767u);
    ASSERT_EQ(rt.SendDefChunks(kNcSetDef, 114, bytes.data(), c.bytes, id, &monitor).code, kRTOK);
    const std::vector<SentRequest> sent = rt.log->Sent();
    ASSERT_EQ(sent.size(), c.chunks);
    std::vector<uint8_t> joined;
    // Progress is reported once with 0 before the first chunk and once for each chunk, and Done
    // closes the list. One chunk therefore gives 0/1, 1/1, Done.
    std::vector<std::string> expected = {"Progress(0/" + std::to_string(c.chunks) + ")"};
    for (uint32_t l = 1; l <= c.chunks; ++l) {
      const SentRequest &r = sent[l - 1];
      EXPECT_EQ(r.commandId, kNcSetDef);
      EXPECT_EQ(r.version, 114u);
      // The fake link's margin is 3000 ms.
      EXPECT_EQ(r.timeOutMs, (l == c.chunks ? c.lastTimeOutMs : 12000) + 3000);
      const ChunkFields f = ReadDefChunk(r.body);
      EXPECT_EQ(f.total, c.bytes);
      EXPECT_EQ(f.number, l);
      EXPECT_EQ(f.count, c.chunks);
      // The last chunk takes the remainder: 6391 - 6390 = 1 byte for two chunks, and 63900 - 57510
      // = 6390 for ten.
      EXPECT_EQ(f.size, l < c.chunks ? 6390u : c.bytes - 6390u * (c.chunks - 1));
      EXPECT_EQ(f.transferId, id);
      joined.insert(joined.end(), f.data.begin(), f.data.end());
      expected.push_back("Progress(" + std::to_string(l) + "/" + std::to_string(c.chunks) + ")");
    }
    expected.push_back("Done");
    EXPECT_EQ(joined, bytes);
    EXPECT_EQ(monitor.Events(), expected);
    EXPECT_TRUE(rt.pauses.empty());
  }
}

TEST(RemoteDefTransfer, AFailingChunkIsTriedThreeTimesTheLastOnce) {
  {
    PausingRemote rt;
    ProgressRecorder monitor;
    // Three refusals use up every try of chunk 1. The transfer then ends with the controller's own
    // code and text, and the other nine chunks are never sent, which is why three requests are
    // expected in all.
    for (int k = 0; k < 3; ++k)
      rt.log->Script(Refusal("Controller busy"));
    std::vector<uint8_t> bytes(10 * 6390, 5);
    const StatusResult status = rt.SendDefChunks(kNcSyncDef, 114, bytes.data(), 10 * 6390, 9, &monitor);
    EXPECT_EQ(status.code, kRTRemoteFailed);
    EXPECT_STREQ(status.text, "Controller busy");
    EXPECT_EQ(rt.log->Sent().size(), 3u);
    EXPECT_EQ(rt.pauses, (std::vector<int32_t>{1000, 1000, 1000}));
    // Progress for chunk 1 appears once, ahead of the first refusal, so it does not mean that the
    // chunk was accepted. Each refusal adds a status line, and the closing dot comes and goes
    // between them so that successive lines differ.
    const std::vector<std::string> expected = {
        "Progress(0/10)", "Progress(1/10)", "Status(Controller busy Retrying. 1/10)",
        "Status(Controller busy Retrying 1/10)", "Status(Controller busy Retrying. 1/10)",
        "Error(Controller busy 1/10)"};
    EXPECT_EQ(monitor.Events(), expected);
  }
  {
    // A long status text is cut to 55 characters.
    PausingRemote rt;
    ProgressRecorder monitor;
    const std::string longText(200, 'x');
    // Only one refusal is scripted, so the second try of chunk 1 succeeds and the whole transfer
    // still ends in kRTOK.
    rt.log->Script(Refusal(longText.c_str()));
    std::vector<uint8_t> bytes(6391, 5);
    ASSERT_EQ(rt.SendDefChunks(kNcSyncDef, 114, bytes.data(), 6391, 9, &monitor).code, kRTOK);
    // Index 2 follows the progress events 0/2 and 1/2. The cut leaves no room for the word
    // Retrying, but the chunk position is added after the cut and survives it.
    EXPECT_EQ(monitor.Events()[2], "Status(" + std::string(55, 'x') + " 1/2)");
  }
  {
    PausingRemote rt;
    ProgressRecorder monitor;
    // The empty reply accepts chunk 1, so the refusal meets chunk 2, the last one. That chunk gets
    // a single try: two requests in all, no pause, and an error at 2/2.
    rt.log->Script(ScriptedReply{});
    rt.log->Script(Refusal("Lost"));
    std::vector<uint8_t> bytes(6391, 5);
    EXPECT_EQ(rt.SendDefChunks(kNcSyncDef, 114, bytes.data(), 6391, 9, &monitor).code, kRTRemoteFailed);
    EXPECT_EQ(rt.log->Sent().size(), 2u);
    EXPECT_TRUE(rt.pauses.empty());
    EXPECT_EQ(monitor.Ends(), (std::vector<std::string>{"Error(Lost 2/2)"}));
  }
}

TEST(RemoteDefTransfer, VersionAndBlockLimitOfTheControllersProgram) {
  {
    FakeLinkRemote rt;
    RefHolder<ControllerDef> plain = PlainController();
    ASSERT_EQ(rt.SetDef(*plain, nullptr).code, kRTOK);
    // Without an ESP32-family device the definition goes out as version 114.
    EXPECT_EQ(rt.log->Sent().at(0).version, 114u);
    EXPECT_EQ(rt.log->Sent().at(0).commandId, kNcSetDef);
  }
  {
    // An ESP32-family device in a comm makes it 115.
    FakeLinkRemote rt;
    RefHolder<ControllerDef> rich = RichController();
    ASSERT_EQ(rt.SyncDef(*rich, nullptr).code, kRTOK);
    for (const SentRequest &r : rt.log->Sent()) {
      EXPECT_EQ(r.version, 115u);
      EXPECT_EQ(r.commandId, kNcSyncDef);
    }
  }
  {
    FakeLinkRemote rt;
    RefHolder<ControllerDef> full = PlainController(511);
    // Makes sure the controller sits exactly on the limit. With fewer blocks the success below
    // would say nothing about 511 being allowed.
    ASSERT_EQ(full->GetComm(0)->GetDevice(0)->BlockCount(63), 511);
    EXPECT_EQ(rt.SetDef(*full, nullptr).code, kRTOK);
  }
  {
    FakeLinkRemote rt;
    ProgressRecorder monitor;
    // One block over the limit is refused before anything is sent. No chunk count exists at that
    // point, so the error is reported at 0/0.
    RefHolder<ControllerDef> over = PlainController(512);
    const StatusResult status = rt.SetDef(*over, &monitor);
    EXPECT_EQ(status.code, kRTAddressError);
    EXPECT_STREQ(status.text, "error controller program has to many blocks");
    EXPECT_EQ(monitor.Events(), (std::vector<std::string>{"Error(error controller program has to many blocks 0/0)"}));
    EXPECT_TRUE(rt.log->Sent().empty());
  }
}

TEST(RemoteDefTransfer, CommDefinitionChunksClosingRecordAndOlderServer) {
  RefHolder<ControllerDef> rich = RichController();
  CommDef &comm = *rich->GetComm(1);
  Cord cord;
  cord.Set("Plant", "gateway", 0, nullptr);
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter w(stream.get(), 1, 1);
    // Builds the bytes that the data chunk must carry, written by the definition itself so that
    // the test holds no copy of the format.
    comm.Write(w, true);
  }
  const std::vector<uint8_t> outer(stream->Data(), stream->Data() + stream->Size());
  {
    FakeLinkRemote rt;
    ProgressRecorder monitor;
    // Replies are used in request order: this empty one accepts the only data chunk, and the
    // refusal goes to the closing record. The result must still be kRTOK, because a refused
    // closing record does not fail the transfer.
    rt.log->Script(ScriptedReply{});
    rt.log->Script(Refusal("ignored")); // the closing record's answer
    ASSERT_EQ(rt.CommSyncDef(cord, comm, &monitor).code, kRTOK);
    const std::vector<SentRequest> sent = rt.log->Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].version, 113u);
    EXPECT_EQ(sent[0].timeOutMs, 5000 + 3000);
    const std::vector<uint8_t> rBytes = Wrap(sent[0].body);
    pStreamReader r(rBytes.data(), static_cast<int32_t>(rBytes.size()));
    Cord got;
    // The cord comes before the chunk fields. It is read here only to bring the reader to them,
    // and its content is not compared.
    got.Read(r);
    uint32_t total = 0, size = 0, number = 0, count = 0;
    r.GetUInt32(&total);
    r.GetUInt32(&size);
    r.GetUInt32(&number);
    r.GetUInt32(&count);
    EXPECT_EQ(total, outer.size());
    EXPECT_EQ(size, outer.size());
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(count, 1u);
    std::vector<uint8_t> data(size);
    r.Read(data.data(), static_cast<int32_t>(size));
    EXPECT_EQ(data, outer);
    // The closing record has its own, longer time-out: 18000 ms with the margin, against 8000 ms
    // for the data chunk.
    EXPECT_EQ(sent[1].timeOutMs, 15000 + 3000);
    const std::vector<uint8_t> cBytes = Wrap(sent[1].body);
    pStreamReader c(cBytes.data(), static_cast<int32_t>(cBytes.size()));
    got.Read(c);
    c.GetUInt32(&total);
    c.GetUInt32(&size);
    c.GetUInt32(&number);
    c.GetUInt32(&count);
    EXPECT_EQ(total, outer.size());
    EXPECT_EQ(size, 0u);
    // The number 9999 with a size of 0 marks the closing record. Total and count repeat those of
    // the data chunks, so the record itself is not counted, and progress below ends at 1/1.
    EXPECT_EQ(number, 9999u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(monitor.Events(), (std::vector<std::string>{"Progress(0/1)", "Progress(1/1)", "Done"}));
  }
  {
    FakeLinkRemote rt;
    // A server of this version gets the whole definition in one request of version 112, with no
    // closing record, a longer time-out and no opening 0/1 progress.
    rt.version = 100;
    ProgressRecorder monitor;
    ASSERT_EQ(rt.CommSyncDef(cord, comm, &monitor).code, kRTOK);
    const std::vector<SentRequest> sent = rt.log->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].commandId, kNcCommSyncDef);
    EXPECT_EQ(sent[0].version, 112u);
    EXPECT_EQ(sent[0].timeOutMs, 8000 + 3000);
    EXPECT_EQ(monitor.Events(), (std::vector<std::string>{"Progress(1/1)", "Done"}));
  }
  {
    FakeLinkRemote rt;
    // A failed connection is told only through the returned status: the monitor hears nothing, not
    // even an error, and no request is recorded.
    rt.connectError = "(host:1) NC Server Not Responding";
    ProgressRecorder monitor;
    const StatusResult status = rt.CommSyncDef(cord, comm, &monitor);
    EXPECT_EQ(status.code, kRTConnectFailed);
    EXPECT_STREQ(status.text, "(host:1) NC Server Not Responding");
    EXPECT_TRUE(monitor.Events().empty());
    EXPECT_TRUE(rt.log->Sent().empty());
  }
}

TEST(RemoteDefTransfer, DeviceDefinitionPlainCopyAndOlderServer) {
  RefHolder<ControllerDef> plain = PlainController();
  DeviceDef &device = *plain->GetComm(0)->GetDevice(0);
  RefHolder<DeviceDef> copy = CreateDeviceDefCopy(5, device);
  ASSERT_TRUE(copy->IsCopy());
  Cord cord;
  cord.Set("Plant", "bus", 1, nullptr);
  // Both kinds of device go through the same call. What differs is the version of the record
  // inside the data: 107 for a plain device, 108 for a copy.
  struct Case {
    DeviceDef *device;
    uint32_t outerVersion;
  } cases[] = {{&device, 107}, {copy.get(), 108}};
  for (const Case &c : cases) {
    FakeLinkRemote rt;
    ASSERT_EQ(rt.DevSyncDef(cord, *c.device).code, kRTOK);
    const std::vector<SentRequest> sent = rt.log->Sent();
    // Unlike a comm definition, a device definition is not followed by a closing record, so one
    // request is all there is.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].commandId, kNcDevSyncDef);
    EXPECT_EQ(sent[0].version, 113u);
    EXPECT_EQ(sent[0].timeOutMs, 6000 + 3000);
    const std::vector<uint8_t> rBytes = Wrap(sent[0].body);
    pStreamReader r(rBytes.data(), static_cast<int32_t>(rBytes.size()));
    Cord got;
    got.Read(r);
    // Total, size, number and count, in that order, so fields[1] is the length of the data that
    // follows.
    uint32_t fields[4] = {};
    for (uint32_t &f : fields)
      r.GetUInt32(&f);
    std::vector<uint8_t> data(fields[1]);
    r.Read(data.data(), static_cast<int32_t>(data.size()));
    // The data is a complete record with its own header, so it can be read directly, without Wrap.
    pStreamReader outer(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(outer.Type(), 1u);
    EXPECT_EQ(outer.Version(), c.outerVersion);
    if (c.outerVersion == 108) {
      // A copy's record holds another record, of type 0 and version 0, which opens with the kind
      // of device. The nested reader takes its header from the outer one, so it must be built
      // before anything else is read from there.
      pStreamReader nested(&outer);
      EXPECT_EQ(nested.Type(), 0u);
      EXPECT_EQ(nested.Version(), 0u);
      int32_t tag = 0;
      nested.GetInt32(&tag);
      EXPECT_EQ(tag, kDeviceKindFull);
    }
  }
  FakeLinkRemote old;
  old.version = 100;
  ASSERT_EQ(old.DevSyncDef(cord, device).code, kRTOK);
  ASSERT_EQ(old.log->Sent().size(), 1u);
  EXPECT_EQ(old.log->Sent()[0].version, 112u);
  EXPECT_EQ(old.log->Sent()[0].timeOutMs, 8000 + 3000);
}

/// One GetDef reply: count, number, size, total and the bytes.
ScriptedReply DefChunkReply(int32_t count, int32_t number, int32_t total, const std::vector<uint8_t> &bytes,
                            int32_t size = -1) {
  // The layout is not that of a SetDef chunk, where total leads. Numbers also start at 0 here, so
  // the last chunk of three is number 2.
  return ScriptedReply{kNcGetDef, ReplyRecord(kNcGetDef, 112, [&](pStreamW &w) {
                         w.PutInt32(count);
                         w.PutInt32(number);
                         w.PutInt32(size < 0 ? static_cast<int32_t>(bytes.size()) : size);
                         w.PutInt32(total);
                         w.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
                       })};
}

TEST(RemoteDefTransfer, GetDefRefusesBrokenSequences) {
  const std::vector<uint8_t> half(10, 1);
  struct Case {
    const char *name;
    std::vector<ScriptedReply> replies;
    // Requests expected before ReadDef gives up. It equals the number of scripted replies, so a
    // client that noticed the break too late and asked again would be caught.
    size_t requests;
  } cases[] = {
      {"starts at 1", {DefChunkReply(2, 1, 20, half)}, 1},
      {"repeats chunk 0", {DefChunkReply(3, 0, 30, half), DefChunkReply(3, 0, 30, half)}, 2},
      {"skips a chunk", {DefChunkReply(3, 0, 30, half), DefChunkReply(3, 2, 30, half)}, 2},
      {"runs past the total", {DefChunkReply(2, 0, 15, half), DefChunkReply(2, 1, 15, half)}, 2},
      {"size beyond the reply", {DefChunkReply(1, 0, 50, half, 50)}, 1},
      {"total above 6 MiB", {DefChunkReply(1, 0, 6291457, half)}, 1},
      {"negative size", {DefChunkReply(1, 0, 10, half, -5)}, 1},
      {"changes the total", {DefChunkReply(2, 0, 20, half), DefChunkReply(2, 1, 21, half)}, 2},
      {"not compressed", {DefChunkReply(1, 0, 10, half)}, 1},
  };
  // In "runs past the total" the first 10 bytes fit into 15 and the second 10 would make 20.
  // 6291457 is one byte more than 6 MiB. "not compressed" has a faultless sequence and fails only
  // when the joined bytes are decompressed.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeLinkRemote rt;
    for (const ScriptedReply &r : c.replies)
      rt.log->Script(r);
    RefHolder<ControllerDef> out;
    const StatusResult status = rt.ReadDef(&out);
    EXPECT_EQ(status.code, kRTAddressError);
    EXPECT_NE(status.text[0], 0);
    EXPECT_EQ(rt.log->Sent().size(), c.requests);
    // A refused sequence must leave the caller's holder empty, never with a half-read definition.
    EXPECT_FALSE(out);
  }
  {
    // A block claiming more than 10 MiB once decompressed.
    std::vector<uint8_t> big(11u << 20, 0);
    std::vector<uint8_t> block(CompressedBlockBound(big.size()));
    size_t length = 0;
    ASSERT_TRUE(CompressBlock(big.data(), big.size(), block.data(), block.size(), length));
    // The buffer was sized for the worst case. Without the cut its unused tail would be sent as
    // part of the block.
    block.resize(length);
    FakeLinkRemote rt;
    rt.log->Script(DefChunkReply(1, 0, static_cast<int32_t>(length), block));
    RefHolder<ControllerDef> out;
    EXPECT_EQ(rt.ReadDef(&out).code, kRTAddressError);
  }
}

TEST(RemoteDefTransfer, SetDefAndGetDefRoundTripThroughTheStandIn) {
  NcStandIn standIn("pw", 143);
  RefHolder<ControllerDef> rich = RichController();
  const std::vector<uint8_t> outer = OuterBytes(*rich);
  auto rt = std::make_unique<ControllerRTRemoteDirect>("127.0.0.1", standIn.Port(), "pw");
  ProgressRecorder monitor;
  ASSERT_EQ(rt->SetDef(*rich, &monitor).code, kRTOK);
  ASSERT_EQ(standIn.Definitions().size(), 1u);
  // Comparing written bytes covers the whole definition, without a check for each field.
  EXPECT_EQ(standIn.Definitions()[0], outer);
  EXPECT_EQ(monitor.Ends(), (std::vector<std::string>{"Done"}));

  // The stand-in serves it back in small chunks.
  std::vector<uint8_t> block(CompressedBlockBound(outer.size()));
  size_t length = 0;
  ASSERT_TRUE(CompressBlock(outer.data(), outer.size(), block.data(), block.size(), length));
  block.resize(length);
  standIn.HoldDefinition(block, 500);
  RefHolder<ControllerDef> back;
  ASSERT_EQ(rt->ReadDef(&back).code, kRTOK);
  ASSERT_TRUE(back);
  EXPECT_EQ(OuterBytes(*back), outer);
  int asked = 0;
  for (const NcRequest &r : standIn.Requests())
    if (r.commandId == kNcGetDef) {
      const std::vector<uint8_t> bodyBytes = Wrap(r.body);
    pStreamReader body(bodyBytes.data(), static_cast<int32_t>(bodyBytes.size()));
      // Starts at -1 so that a request without a chunk number cannot pass for one asking for chunk
      // 0.
      int32_t k = -1;
      body.GetInt32(&k);
      EXPECT_EQ(k, asked++);
    }
  // Rounds up to whole chunks: a block of 1001 bytes takes (1001 + 499) / 500 = 3 requests. There
  // is no extra request to find the end.
  EXPECT_EQ(static_cast<size_t>(asked), (length + 499) / 500);

  // GetDef cannot hand the definition over through its plain pointer: it
  // says so and asks nothing, leaving the caller's definition as it was.
  const size_t requests = standIn.Requests().size();
  RefHolder<ControllerDef> mine = RichController();
  const std::vector<uint8_t> untouched = OuterBytes(*mine);
  const StatusResult answer = rt->GetDef(mine.get());
  EXPECT_EQ(answer.code, kRTNotSupported);
  EXPECT_STREQ(answer.text, "Not Implemented Yet");
  EXPECT_EQ(standIn.Requests().size(), requests);
  EXPECT_EQ(OuterBytes(*mine), untouched);
}

} // namespace
