// Program upload, firmware flash and the poll job that follows them, against
// the controller stand-in's upload steps: the requests, the reports, and
// stopping or replacing a job whose poll the stand-in holds back.
#include "cloud/PollProgramUpload.h"

#include "base/ByteOrder.h"
#include "cloud/ControllerRTRemoteDirect.h"
#include "cloud/testkit/NcStandIn.h"
#include "blocks/AVFncBlkDef.h"
#include "compiler/HwProgBuf.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/RTResultCodes.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using jobtest::ProgressRecorder;
using Step = NcStandIn::UploadStep;

Step St(int32_t step, int32_t steps, bool failed = false, std::string text = "", bool done = false) {
  Step s;
  s.step = step;
  s.steps = steps;
  s.failed = failed;
  s.text = std::move(text);
  s.done = done;
  return s;
}

Cord PollDevice() {
  Cord cord;
  cord.Set("Plant", "bus", 3, nullptr);
  return cord;
}

// The 200 bytes count up from 0 to 199 without repeating, so a shifted or reordered image cannot
// pass the memcmp.
std::unique_ptr<HwProgBuf> SmallImage() {
  std::vector<uint8_t> bytes(200);
  for (size_t k = 0; k < bytes.size(); ++k)
    bytes[k] = static_cast<uint8_t>(k);
  return std::unique_ptr<HwProgBuf>(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
}

std::vector<NcRequest> RequestsOf(const NcStandIn &standIn, int32_t id) {
  std::vector<NcRequest> out;
  for (const NcRequest &r : standIn.Requests())
    if (r.commandId == id)
      out.push_back(r);
  return out;
}

/// A record around a request body, so that a reader takes it.
std::vector<uint8_t> WrapBody(const std::vector<uint8_t> &body) {
  // The type and version are both 0 because the tests only read the fields inside and never check
  // the record's own type.
  return NcRecordBytes(0, 0, [&](pStreamW &w) { w.Write(body.data(), static_cast<int32_t>(body.size())); });
}

TEST(RemoteUpload, UploadSendsTheImageAndThePollReportsSteps) {
  NcStandIn standIn("pw");
  // The repeated 0/3 must stay silent, and the closing 2/3 carries the done flag, so five answers
  // make three Progress events and one Done.
  standIn.ScriptUploadSteps(
      {St(0, 3), St(0, 3), St(1, 3), St(2, 3), St(2, 3, false, "", true)});
  ControllerRTRemoteDirect rt("127.0.0.1", standIn.Port(), "pw");
  ProgressRecorder monitor;
  const std::unique_ptr<HwProgBuf> image = SmallImage();
  ASSERT_EQ(rt.DevInitUpload(PollDevice(), &monitor, *image).code, kRTOK);
  // Only the first poll runs inside DevInitUpload. The others come from the job's thread, so the
  // events are complete only after the end was reported.
  ASSERT_TRUE(monitor.WaitEnded(60000));
  EXPECT_EQ(monitor.Events(),
            (std::vector<std::string>{"Progress(0/3)", "Progress(1/3)", "Progress(2/3)", "Done"}));

  const std::vector<NcRequest> uploads = RequestsOf(standIn, kNcDevInitUpload);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].version, 112u);
  const std::vector<uint8_t> wrapped = WrapBody(uploads[0].body);
  // The body holds the Cord first and the image after it, so the Cord has to be read before the
  // image can be taken from the same reader.
  pStreamReader body(wrapped.data(), static_cast<int32_t>(wrapped.size()));
  Cord got;
  got.Read(body);
  EXPECT_STREQ(got.GetCommName(), "bus");
  const std::unique_ptr<HwProgBuf> sent(CreateHwProgBufFromStream(body));
  ASSERT_EQ(sent->Size(), image->Size());
  EXPECT_EQ(0, std::memcmp(sent->Data(), image->Data(), static_cast<size_t>(image->Size())));

  const std::vector<NcRequest> polls = RequestsOf(standIn, kNcUploadStatus);
  // One poll for each scripted step: the repeated step is asked for like the others, and nothing
  // is asked after the done answer.
  ASSERT_EQ(polls.size(), 5u);
  for (const NcRequest &p : polls) {
    EXPECT_EQ(p.version, 112u);
    EXPECT_FALSE(p.body.empty());
  }
}

TEST(RemoteUpload, PollEndings) {
  struct Case {
    const char *name;
    std::vector<Step> steps;
    /// Refuse poll number refuse (from 0); -1 for none.
    int refuse;
    /// The first poll's answer is a record of another type.
    bool otherType;
    std::vector<std::string> events;
  };
  // Longer than the 256-byte text field, so the field arrives without a zero and the reader cuts
  // it to 255 characters.
  const std::string longText(300, 'e');
  // In the "failed status" case poll 0 reports 2/5 and poll 1 is refused. A refusal carries no
  // step, so the error repeats the remembered 2/5. A record of the wrong type reports 0/0 instead.
  const Case cases[] = {
      {"failed and done", {St(1, 4, true, "flash error", true)}, -1, false, {"Error(flash error 1/4)"}},
      {"another type", {}, -1, true, {"Error(Unexpected response type 0/0)"}},
      {"failed status", {St(2, 5)}, 1, false, {"Progress(2/5)", "Error(Busy now 2/5)"}},
      {"text without end", {St(1, 2, true, longText)}, -1, false, {"Error(" + std::string(255, 'e') + " 1/2)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    NcStandIn standIn("pw");
    standIn.ScriptUploadSteps(c.steps);
    if (c.refuse >= 0)
      standIn.RefuseRequest(kNcUploadStatus, c.refuse, kRTRemoteFailed, "Busy now");
    if (c.otherType) {
      // The upload request goes out before the first poll, so its plain Ack is scripted ahead of
      // the record of type 999 that the poll receives.
      standIn.Script(NcAnswer::Ack());
      standIn.Script(NcAnswer::Record(NcRecordBytes(999, 112, [](pStreamW &w) { w.PutInt32(1); }), kNcUploadStatus));
    }
    ControllerRTRemoteDirect rt("127.0.0.1", standIn.Port(), "pw");
    ProgressRecorder monitor;
    ASSERT_EQ(rt.DevInitUpload(PollDevice(), &monitor, *SmallImage()).code, kRTOK);
    ASSERT_TRUE(monitor.WaitEnded(60000));
    EXPECT_EQ(monitor.Events(), c.events);
  }
}

// Calls the reader directly on a body built by hand, which covers the exact length limit without a
// connection.
TEST(RemoteUpload, StatusReplyShortOrUnterminated) {
  UploadStatusReply r;
  // Exactly the 266 bytes the reader asks for. The 'x' fill leaves the text with no zero, and the
  // flags and numbers are then set over it.
  std::vector<uint8_t> body(4 + 4 + 1 + 256 + 1, 'x');
  StoreInt32(body.data(), 3);
  StoreInt32(body.data() + 4, 9);
  body[8] = 0;
  body.back() = 1;
  ASSERT_TRUE(ReadUploadStatusReply(body.data(), static_cast<int32_t>(body.size()), &r));
  EXPECT_EQ(r.step, 3);
  EXPECT_EQ(r.steps, 9);
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(std::string(r.text), std::string(255, 'x'));
  // One byte less cuts off the done flag, and the whole body is refused.
  EXPECT_FALSE(ReadUploadStatusReply(body.data(), static_cast<int32_t>(body.size()) - 1, &r));
}

TEST(RemoteFlash, ChunksProgressAndTheCordOnTheLastChunk) {
  NcStandIn standIn("pw");
  // The only poll answer is already done, so the poll adds Done and no Progress. A Progress from
  // it would read 5/5.
  standIn.ScriptUploadSteps({St(5, 5, false, "", true)});
  ControllerRTRemoteDirect rt("127.0.0.1", standIn.Port(), "pw");
  ProgressRecorder monitor;
  // One byte more than the 63900 data bytes of a full chunk, which forces a second chunk with a
  // single data byte.
  std::vector<uint8_t> image(63901, 0x5A);
  ASSERT_EQ(rt.DevInitFlash(PollDevice(), &monitor, image.data(), static_cast<int32_t>(image.size())).code, kRTOK);
  ASSERT_TRUE(monitor.WaitEnded(60000));
  // All four Progress events come from the flash transfer itself: 0/0 at the start, then the chunk
  // counts out of 2.
  EXPECT_EQ(monitor.Events(), (std::vector<std::string>{"Progress(0/0)", "Progress(1/2)", "Progress(2/2)",
                                                        "Progress(2/2)", "Done"}));
  const std::vector<NcRequest> chunks = RequestsOf(standIn, kNcDevInitFlash);
  ASSERT_EQ(chunks.size(), 2u);
  const size_t header = 16;
  EXPECT_EQ(chunks[0].body.size(), header + 63900);
  // More than the header and the one data byte, because the Cord follows them. The first chunk's
  // exact size shows that it carries no Cord.
  EXPECT_GT(chunks[1].body.size(), header + 1);
  // The last chunk's data, then the Cord.
  std::vector<uint8_t> rest(chunks[1].body.begin() + header + 1, chunks[1].body.end());
  rest = WrapBody(rest);
  pStreamReader after(rest.data(), static_cast<int32_t>(rest.size()));
  Cord got;
  got.Read(after);
  EXPECT_STREQ(got.GetCommName(), "bus");
}

TEST(RemoteFlash, EmptyImageAndFailedChunk) {
  NcStandIn standIn("pw");
  ControllerRTRemoteDirect rt("127.0.0.1", standIn.Port(), "pw");
  ProgressRecorder monitor;
  // An empty image is turned down before anything is sent or reported, so both the recorder and
  // the request list stay empty.
  EXPECT_EQ(rt.DevInitFlash(PollDevice(), &monitor, nullptr, 0).code, kRTAddressError);
  EXPECT_TRUE(monitor.Events().empty());
  EXPECT_TRUE(standIn.Requests().empty());

  standIn.RefuseRequest(kNcDevInitFlash, 0, kRTDeviceError, "no device");
  // 100000 bytes need two chunks, 63900 and 36100. Refusing the first must stop the transfer
  // before 2/2 is reported.
  std::vector<uint8_t> image(100000, 1);
  const StatusResult status = rt.DevInitFlash(PollDevice(), &monitor, image.data(), static_cast<int32_t>(image.size()));
  EXPECT_EQ(status.code, kRTDeviceError);
  EXPECT_STREQ(status.text, "no device");
  EXPECT_EQ(monitor.Events(), (std::vector<std::string>{"Progress(0/0)", "Progress(1/2)"}));
  // The poll job belongs to a transfer that went through; a refused one must leave none behind.
  EXPECT_FALSE(rt.HasPollJob());
}

/// A poll job whose second poll the stand-in holds back, and what ends it.
TEST(RemoteUpload, StoppingOrReplacingAJobWhosePollIsHeld) {
  enum Ending { kNewUpload, kDisconnect, kDestroy };
  for (Ending ending : {kNewUpload, kDisconnect, kDestroy}) {
    SCOPED_TRACE(static_cast<int>(ending));
    NcStandIn standIn("pw");
    standIn.ScriptUploadSteps({St(0, 9), St(1, 9)});
    // Requests are counted from 0, so this holds the second poll. The first is made on the
    // caller's thread inside DevInitUpload and has to be answered for that call to return.
    standIn.HoldRequest(kNcUploadStatus, 1);
    auto rt = std::make_unique<ControllerRTRemoteDirect>("127.0.0.1", standIn.Port(), "pw");
    ProgressRecorder first;
    ASSERT_EQ(rt->DevInitUpload(PollDevice(), &first, *SmallImage()).code, kRTOK);
    // From here on the job's thread is known to be inside a poll, which is the state each ending
    // has to cope with.
    ASSERT_TRUE(standIn.WaitHeld());
    ProgressRecorder second;
    StatusResult status;
    // The ending runs on its own thread so that this one stays free to release the held poll.
    // Whether the ending begins before or after the release is left open, and both orders must
    // work.
    std::thread stopper([&] {
      switch (ending) {
      case kNewUpload:
        status = rt->DevInitUpload(PollDevice(), &second, *SmallImage());
        break;
      case kDisconnect:
        status = rt->Disconnect();
        break;
      case kDestroy:
        rt.reset();
        break;
      }
    });
    standIn.Release();
    // status is a plain variable written by the stopper thread, so it may be read only after this
    // join.
    stopper.join();
    // After kDestroy there is no run time left to ask. In the other two cases a job is still
    // present, even after Disconnect.
    if (ending != kDestroy) {
      EXPECT_EQ(status.code, kRTOK);
      EXPECT_TRUE(rt->HasPollJob());
    }
    if (ending == kNewUpload) {
      // Waits for one request beyond those logged so far, then destroys the run time, which owns
      // the new job, before the second recorder is read.
      ASSERT_TRUE(standIn.WaitForRequests(standIn.Requests().size() + 1));
      rt.reset();
      EXPECT_FALSE(second.Events().empty());
    }
  }
}

TEST(RemoteUpload, TransferPollAndReadersShareOneRunTime) {
  NcStandIn standIn("pw");
  // None of these steps is done or failed, so they do not end the job while the definition is
  // sent.
  standIn.ScriptUploadSteps({St(0, 100), St(1, 100), St(2, 100)});
  ControllerRTRemoteDirect rt("127.0.0.1", standIn.Port(), "pw");
  ProgressRecorder poll;
  ASSERT_EQ(rt.DevInitUpload(PollDevice(), &poll, *SmallImage()).code, kRTOK);
  // A definition of several chunks: incompressible block names.
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Plant");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  controller->InsertComm(comm, -1);
  // The fixed seed gives the same names on each run. The unsigned arithmetic wraps at 32 bits, and
  // a name such as "N" with eight hex digits takes 10 of the 16 bytes, zero included.
  uint32_t seed = 1;
  // 20 devices with 20 blocks each, 400 names in all, to make the definition span several
  // requests.
  for (int d = 1; d <= 20; ++d) {
    RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", d, 0);
    for (int b = 0; b < 20; ++b) {
      char name[16];
      seed = seed * 1103515245u + 12345u;
      std::snprintf(name, sizeof name, "N%08x", seed);
      device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(name)));
    }
    comm->InsertDevice(device, -1);
  }
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    Cord block;
    block.Set("Plant", "bus", 1, "N0");
    float value = 0;
    // Reads without a pause and ignores the results: the aim is only to keep requests competing
    // with the transfer.
    while (!stop.load())
      rt.DevGetV(block, &value);
  });
  StatusResult status;
  std::thread transfer([&] { status = rt.SetDef(*controller, nullptr); });
  // The transfer is joined before the reader is told to stop, so the reads go on for its whole
  // length.
  transfer.join();
  stop.store(true);
  reader.join();
  rt.Disconnect();
  EXPECT_EQ(status.code, kRTOK);
  ASSERT_EQ(standIn.Definitions().size(), 1u);
  const std::vector<NcRequest> requests = standIn.Requests();
  // With no kNcSetDef request first stays at the size and last at 0, and with a single one they
  // are equal. Either way the check below fails, so it also proves that several chunks were sent.
  size_t first = requests.size(), last = 0;
  for (size_t k = 0; k < requests.size(); ++k)
    if (requests[k].commandId == kNcSetDef) {
      first = std::min(first, k);
      last = k;
    }
  ASSERT_LT(first, last);
  // No poll or read may come between two chunks: the transfer has to keep the connection from its
  // first chunk to its last.
  for (size_t k = first; k <= last; ++k)
    EXPECT_EQ(requests[k].commandId, kNcSetDef) << k;
  EXPECT_FALSE(standIn.Overlapped());
}

} // namespace
