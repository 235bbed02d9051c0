// The remote run time's commands against a recording transaction client:
// each operation's id, version, body, time-out and reply, Transact's reply
// handling, the local answers, the version gates and the controller status.
#include "cloud/ControllerRTRemote.h"

#include "RemoteRTFixtures_test.h"
#include "base/NameList.h"
#include "cloud/ServerHosts.h"
#include "net/MBResult.h"
#include "project/ControllerDef.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "project/QNPointDef.h"
#include "project/RTResultCodes.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using remotert::FakeLinkRemote;
using remotert::ReplyRecord;
using remotert::ScriptedReply;
using remotert::SentRequest;

using Body = std::function<void(pStreamW &)>;

// Builds a complete record the way a reply is built and cuts off its header, so expected bodies
// can be compared with SentRequest::body byte for byte. A null body gives an empty vector.
std::vector<uint8_t> BodyBytes(int32_t id, uint32_t version, const Body &body) {
  std::vector<uint8_t> record = ReplyRecord(static_cast<uint32_t>(id), version, body);
  return std::vector<uint8_t>(record.begin() + kRecordHeaderSize, record.end());
}

// A cord for device 7 on COM1. Level 4 and above adds the block name T1; lower levels stay at the
// device. The stamps 11 and 22 differ so that a request mixing them up shows.
Cord CmdCord(int32_t level = 3) {
  Cord cord;
  cord.Set("Plant", "COM1", 7, level >= 4 ? "T1" : nullptr);
  cord.DeviceStamps() = DefStamps(11, 22);
  return cord;
}

/// One operation of the table: how to call it, what must go out, what comes
/// back, and what the outputs must then hold.
struct CommandCase {
  // Shown in the trace of a failing case, since the cases share one loop.
  const char *name;
  std::function<StatusResult(FakeLinkRemote &)> call;
  int32_t id;
  uint32_t version;
  // The command's own time-out, before the connection's margin is added.
  int32_t timeOutMs;
  // Null when the command sends a record without a body.
  Body request;
  /// The reply record's body (none: acknowledged with 22101).
  Body reply;
  // Null when the command has no outputs to look at.
  std::function<void()> check;
};

// Runs each table entry twice, once per margin, with a new remote each time. The lambdas capture
// the locals below by reference, so those outlive the loop and keep what the previous case wrote
// unless the loop resets them.
TEST(RemoteCommands, EveryOperationSendsItsCommandAndReadsItsReply) {
  ManualRTClock clock(true, 134116992000000000ll);
  const Cord device = CmdCord();
  const Cord block = CmdCord(4);
  // The outputs the calls write.
  std::vector<Cord> recList;
  // The reply to GetRecList carries no list id, so the call must leave this 77 alone.
  int64_t listId = 77;
  RecInfo recInfo;
  DevPreConfigInfo preconfig;
  SYSTEMTIME rtc{};
  // Five inputs and one output: 3 goes out as an int32, 4 and 5 share one int64, 6 and 7 another,
  // and the sixth element takes the answer, 42.
  int32_t words[6] = {3, 4, 5, 6, 7, 0};
  int32_t flash[5] = {};
  Blob *flashLog = nullptr;
  uint8_t inStep = 0;
  bool scanning = false;
  MBResult *mb = nullptr;
  DevIdentInfo ident;
  float value = 0;
  // One element more than DevGetVs asks for, so its check can see that the third stays 0.
  float values[3] = {};
  int32_t count = -1;
  std::vector<uint8_t> flags;
  int32_t a = 0, b = 0, c = 0, d = 0;
  Blob *history = nullptr;
  RefHolder<MutableNameList> points(CreateMutableNameList());
  points->Add("T1");
  QNPointDef point{};
  std::strcpy(point.names[0], "Plant");
  const uint8_t mbRequest[] = {3, 0, 1, 0, 2};
  const float setValues[2] = {1.5f, 2.5f};
  // Three cords with equal contents, one of them built separately, so dropping duplicates has to
  // compare values. The request must then list one device, as unique does.
  const std::vector<Cord> devices = {device, device, CmdCord(3)};
  CordList unique = {device};

  // Two int32 arguments that belong together go out as one int64 with the first in the low half.
  // StartRecord(1, 2, 3, 4) therefore sends 0x200000001 and 0x400000003, and StopRecord's pair -1,
  // -1 becomes the single value -1.
  const std::vector<CommandCase> cases = {
      {"SetPassword", [](FakeLinkRemote &rt) { return rt.SetPassword("old", "new"); }, 11126, 112, 3000,
       [](pStreamW &w) { w.PutString("old"), w.PutString("new"); }, nullptr, nullptr},
      {"ValidatePassword", [](FakeLinkRemote &rt) { return rt.ValidatePassword("try"); }, 11119, 112, 3000,
       [](pStreamW &w) { w.PutString("try"); }, nullptr, nullptr},
      {"Reset", [](FakeLinkRemote &rt) { return rt.Reset(); }, 11104, 112, 10000, nullptr, nullptr, nullptr},
      {"StartRecord", [](FakeLinkRemote &rt) { return rt.StartRecord(1, 2, 3, 4); }, 11117, 114, 3000,
       [](pStreamW &w) { w.PutInt64(0x200000001), w.PutInt64(0x400000003); }, nullptr, nullptr},
      {"StopRecord", [](FakeLinkRemote &rt) { return rt.StopRecord(-1, -1, 5, 0); }, 11118, 114, 3000,
       [](pStreamW &w) { w.PutInt64(-1), w.PutInt64(5); }, nullptr, nullptr},
      {"SetRecordingRate", [](FakeLinkRemote &rt) { return rt.SetRecordingRate(30, 1, 0, 2, 0); }, 11150, 114,
       3000, [](pStreamW &w) { w.PutInt32(30), w.PutInt64(1), w.PutInt64(2); }, nullptr, nullptr},
      {"SetRecordingSettings",
       [&](FakeLinkRemote &rt) { return rt.SetRecordingSettings(devices, 60, "one", "two", 99); }, 11155, 112, 3000,
       [&](pStreamW &w) {
         WritePointList(w, unique);
         // The order on the wire differs from the order of the arguments: 99 was passed last but
         // goes out before the rate and the two names.
         w.PutInt64(99), w.PutInt32(60), w.PutString("one"), w.PutString("two");
       },
       nullptr, nullptr},
      {"SetCloudHistName",
       [](FakeLinkRemote &rt) { return rt.SetCloudHistName("account", "storage", 1, 0, 2, 0); }, 11152, 112, 3000,
       [](pStreamW &w) { w.PutString("storage"), w.PutString("account"), w.PutInt64(1), w.PutInt64(2); }, nullptr,
       nullptr},
      {"GetRecList", [&](FakeLinkRemote &rt) { return rt.GetRecList(&recList, &listId); }, 11157, 112, 4000,
       nullptr,
       [&](pStreamW &w) {
         // One group: a device cord followed by two block names. The call must turn it into two
         // cords of level 4, each with the group's device address 7.
         w.PutInt32(1);
         device.Write(w);
         w.PutInt32(2), w.PutString("T1"), w.PutString("T2");
       },
       [&] {
         // A fatal check, because the lines below index the list.
         ASSERT_EQ(recList.size(), 2u);
         EXPECT_EQ(recList[0].GetLevel(), 4);
         EXPECT_STREQ(recList[1].GetBlockName(), "T2");
         EXPECT_EQ(recList[1].GetDevAddr(), 7);
         EXPECT_EQ(listId, 77);
       }},
      {"GetRecInfo", [&](FakeLinkRemote &rt) { return rt.GetRecInfo(&recInfo); }, 11156, 112, 4000, nullptr,
       [](pStreamW &w) { w.PutInt64(123), w.PutInt32(15), w.PutByte(1), w.PutString("acc"), w.PutString("hist"); },
       [&] {
         EXPECT_EQ(recInfo.recListTime, 123u);
         EXPECT_EQ(recInfo.recordRate, 15);
         EXPECT_EQ(recInfo.recording, 1);
         EXPECT_STREQ(recInfo.accountName, "acc");
         EXPECT_STREQ(recInfo.historyName, "hist");
       }},
      {"DevGetPreconfig", [&](FakeLinkRemote &rt) { return rt.DevGetPreconfig(device, &preconfig); }, 11136, 112,
       4000, [&](pStreamW &w) { device.Write(w); },
       [](pStreamW &w) { w.PutByte(9), w.PutByte(8), w.PutByte(7), w.Write("abcdefghZ", 9); },
       [&] {
         EXPECT_EQ(preconfig.firmwareVersion, 9);
         EXPECT_EQ(preconfig.key, 8);
         EXPECT_EQ(preconfig.hardwareCore, 7);
         // The reply holds nine characters. The password field takes eight and must still end in a
         // terminator, so the Z does not show up.
         EXPECT_STREQ(preconfig.password, "abcdefgh");
       }},
      {"DevChangeAddress", [&](FakeLinkRemote &rt) { return rt.DevChangeAddress(device, 9); }, 11106, 112, 4000,
       [&](pStreamW &w) { device.Write(w), w.PutInt32(9); }, nullptr, nullptr},
      {"DevRefreshNVs", [&](FakeLinkRemote &rt) { return rt.DevRefreshNVs(device, 0, 0); }, 11109, 112, 3000,
       [&](pStreamW &w) { device.Write(w); }, nullptr, nullptr},
      {"SetScanMode", [&](FakeLinkRemote &rt) { return rt.SetScanMode(device, 2, 1, 0, 3, 0); }, 11130, 113, 3000,
       [&](pStreamW &w) {
         // The expected cord is a copy with its second stamp set to -1. The caller's cord is const
         // and keeps 22.
         Cord sent = device;
         sent.DeviceStamps().SetSecond(-1);
         sent.Write(w), w.PutInt32(2), w.PutInt64(1), w.PutInt64(3);
       },
       nullptr, nullptr},
      {"DevReadRTC", [&](FakeLinkRemote &rt) { return rt.DevReadRTC(device, &rtc); }, 11124, 112, 4000,
       [&](pStreamW &w) { device.Write(w); },
       [](pStreamW &w) {
         // The fields follow SYSTEMTIME order, with the day of the week between month and day: 2
         // is the weekday and 17 the day.
         for (int16_t f : {2026, 3, 2, 17, 9, 8, 7})
           w.PutInt16(f);
       },
       [&] {
         EXPECT_EQ(rtc.wYear, 2026);
         EXPECT_EQ(rtc.wDayOfWeek, 2);
         EXPECT_EQ(rtc.wDay, 17);
         EXPECT_EQ(rtc.wSecond, 7);
         // Milliseconds are not part of the record, so they must come out as 0.
         EXPECT_EQ(rtc.wMilliseconds, 0);
       }},
      {"DevWriteRTC",
       [&](FakeLinkRemote &rt) { return rt.DevWriteRTC(device, SYSTEMTIME{2026, 1, 4, 2, 3, 4, 5, 600}); }, 11125,
       112, 4000,
       [&](pStreamW &w) {
         device.Write(w);
         // Seven fields go out. The 600 ms of the argument have no place in the request and are
         // dropped.
         for (int16_t f : {2026, 1, 4, 2, 3, 4, 5})
           w.PutInt16(f);
       },
       nullptr, nullptr},
      {"DevGetNpoints", [&](FakeLinkRemote &rt) { return rt.DevGetNpoints(device, words); }, 11113, 112, 3000,
       [&](pStreamW &w) { device.Write(w), w.PutInt32(3), w.PutInt64(0x500000004), w.PutInt64(0x700000006); },
       [](pStreamW &w) { w.PutInt32(42); }, [&] { EXPECT_EQ(words[5], 42); }},
      {"FlashStatus", [&](FakeLinkRemote &rt) { return rt.FlashStatus(device, flash); }, 11121, 112, 3000,
       [&](pStreamW &w) { device.Write(w); },
       [](pStreamW &w) {
         // Five different values, 10 to 50, so that a swapped or skipped field would show.
         for (int32_t k = 1; k <= 5; ++k)
           w.PutInt32(k * 10);
       },
       [&] { EXPECT_EQ(std::vector<int32_t>(flash, flash + 5), (std::vector<int32_t>{10, 20, 30, 40, 50})); }},
      {"GetFlashLog", [&](FakeLinkRemote &rt) { return rt.GetFlashLog(device, &flashLog); }, 11122, 112, 3000,
       [&](pStreamW &w) { device.Write(w); }, [](pStreamW &w) { w.PutString("flashed"); },
       [&] {
         ASSERT_NE(flashLog, nullptr);
         // The log can be read as a C string because the text's terminator arrives with it.
         EXPECT_STREQ(reinterpret_cast<const char *>(flashLog->Data()), "flashed");
       }},
      {"CancelFlash", [&](FakeLinkRemote &rt) { return rt.CancelFlash(device); }, 11123, 112, 3000,
       [&](pStreamW &w) { device.Write(w); }, nullptr, nullptr},
      {"CommGetStatus", [&](FakeLinkRemote &rt) { return rt.CommGetStatus(device, &inStep); }, 11135, 112, 3000,
       [&](pStreamW &w) { device.Write(w); }, [](pStreamW &w) { w.PutByte(1); }, [&] { EXPECT_EQ(inStep, 1); }},
      {"DevGetStatus", [&](FakeLinkRemote &rt) { return rt.DevGetStatus(device, &scanning); }, 11108, 112, 3000,
       [&](pStreamW &w) { device.Write(w); }, [](pStreamW &w) { w.PutByte(1); }, [&] { EXPECT_TRUE(scanning); }},
      {"CommMBTransaction",
       [&](FakeLinkRemote &rt) { return rt.CommMBTransaction(device, 17, mbRequest, 5, &mb, 1, 0); }, 11137, 113,
       4000,
       [&](pStreamW &w) { device.Write(w), w.PutInt32(17), w.PutInt32(5), w.Write(mbRequest, 5), w.PutByte(1), w.PutInt32(0); },
       [](pStreamW &w) {
         // A complete frame of 7 bytes, checksum places included; the result must keep that length
         // instead of trimming it to the data.
         const uint8_t frame[] = {17, 3, 2, 0, 9, 0xAA, 0xBB};
         BlobWrapper bytes(frame, sizeof frame);
         w.PutInt32(1), w.PutString(""), w.PutBlob(&bytes);
       },
       [&] {
         ASSERT_NE(mb, nullptr);
         EXPECT_EQ(mb->GetStatus(), 1);
         EXPECT_EQ(mb->GetFrameLength(), 7);
       }},
      {"CommScanIdent", [&](FakeLinkRemote &rt) { return rt.CommScanIdent(device, 12, &ident); }, 11110, 112, 4000,
       [&](pStreamW &w) { device.Write(w), w.PutInt32(12); },
       [](pStreamW &w) {
         w.PutInt32(123456), w.PutByte(19), w.PutByte(2), w.PutByte(3), w.PutByte(4), w.PutInt64(987);
         // The two names fill their 16 bytes without a terminator, while the version text is
         // padded with zeros to 8.
         w.Write("project.........", 16), w.Write("device..........", 16), w.Write("v1.2.3\0\0", 8);
         w.PutByte(1), w.PutByte(57), w.PutByte(5);
       },
       [&] {
         EXPECT_EQ(ident.serialNumber, 123456u);
         EXPECT_EQ(ident.modelType, 19);
         EXPECT_EQ(ident.firmwareMinor, 4);
         EXPECT_EQ(ident.programId, 987u);
         // Compares a counted prefix, since deviceName has no terminator to stop a C string
         // comparison.
         EXPECT_EQ(std::string(ident.deviceName, 6), "device");
         EXPECT_STREQ(ident.softwareVersion, "v1.2.3");
         EXPECT_TRUE(ident.flag);
         EXPECT_EQ(ident.extra, 57);
         EXPECT_EQ(ident.spare, 5);
       }},
      {"CommSendReset", [&](FakeLinkRemote &rt) { return rt.CommSendReset(device, 12); }, 11133, 112, 4000,
       [&](pStreamW &w) { device.Write(w), w.PutInt32(12); }, nullptr, nullptr},
      {"DevGetV", [&](FakeLinkRemote &rt) { return rt.DevGetV(block, &value); }, 11107, 112, 3000,
       [&](pStreamW &w) { block.Write(w); }, [](pStreamW &w) { w.PutFloat(21.5f); },
       [&] { EXPECT_EQ(value, 21.5f); }},
      {"DevSetV", [&](FakeLinkRemote &rt) { return rt.DevSetV(block, 3.25f); }, 11105, 112, 4000,
       [&](pStreamW &w) { block.Write(w), w.PutFloat(3.25f); }, nullptr, nullptr},
      {"DevGetVs", [&](FakeLinkRemote &rt) { return rt.DevGetVs({block, device}, values); }, 11138, 112, 3000,
       [&](pStreamW &w) { w.PutInt32(2), block.Write(w), device.Write(w); },
       [](pStreamW &w) { w.PutFloat(1), w.PutFloat(2); },
       [&] { EXPECT_EQ(std::vector<float>(values, values + 3), (std::vector<float>{1, 2, 0})); }},
      {"DevGetVsSM", [&](FakeLinkRemote &rt) { return rt.DevGetVsSM({point}, values); }, 11158, 112, 3000,
       [&](pStreamW &w) {
         // A point travels as a count followed by one blob per point, instead of as a cord.
         // WritePointDef returns a blob that the caller has to free.
         w.PutInt32(1);
         std::unique_ptr<Blob> path(WritePointDef(point));
         w.PutBlob(path.get());
       },
       [](pStreamW &w) { w.PutFloat(6); }, [&] { EXPECT_EQ(values[0], 6); }},
      {"DevGetBulkV", [&](FakeLinkRemote &rt) { return rt.DevGetBulkV(device, {4, 5, 6}, &count, values); }, 11139,
       112, 3000, [&](pStreamW &w) { device.Write(w), w.PutInt32(3), w.PutInt32(4), w.PutInt32(5), w.PutInt32(6); },
       [](pStreamW &w) { w.PutInt32(2), w.PutFloat(8), w.PutFloat(9); },
       [&] {
         // Three values were asked for and two came back. That is accepted, and count tells how
         // many elements of values are filled.
         EXPECT_EQ(count, 2);
         EXPECT_EQ(values[1], 9);
       }},
      {"DevSetBulkV", [&](FakeLinkRemote &rt) { return rt.DevSetBulkV(device, {4, 5}, 2, setValues); }, 11140, 112,
       12000,
       [&](pStreamW &w) {
         // Ids and values each have a count of their own in front, so the 2 appears twice.
         device.Write(w), w.PutInt32(2), w.PutInt32(4), w.PutInt32(5), w.PutInt32(2), w.PutFloat(1.5f),
             w.PutFloat(2.5f);
       },
       nullptr, nullptr},
      {"DevSetBlkAutoManV", [&](FakeLinkRemote &rt) { return rt.DevSetBlkAutoManV(block, true); }, 11141, 112, 4000,
       [&](pStreamW &w) { block.Write(w), w.PutByte(1); }, nullptr, nullptr},
      {"DevGetBlukAutoManV", [&](FakeLinkRemote &rt) { return rt.DevGetBlukAutoManV(device, &count, &flags); },
       11142, 112, 3000, [&](pStreamW &w) { device.Write(w); },
       [](pStreamW &w) { w.PutInt32(3), w.PutByte(1), w.PutByte(0), w.PutByte(1); },
       [&] {
         // The count is followed by one byte per flag, and both outputs must agree on 3.
         EXPECT_EQ(count, 3);
         EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0, 1}));
       }},
      {"ForceHistSend", [&](FakeLinkRemote &rt) { return rt.ForceHistSend(&count); }, 11153, 113, 20000, nullptr,
       [](pStreamW &w) { w.PutInt32(4); }, [&] { EXPECT_EQ(count, 4); }},
      {"GetHistSendInfo", [&](FakeLinkRemote &rt) { return rt.GetHistSendInfo(&a, &b, &c, &d); }, 11154, 112,
       10000, nullptr, [](pStreamW &w) { w.PutInt32(11), w.PutByte(1), w.PutInt32(22), w.PutByte(0); },
       [&] {
         // The wire holds a, c, b, d.
         EXPECT_EQ(a, 11);
         EXPECT_EQ(c, 1);
         EXPECT_EQ(b, 22);
         EXPECT_EQ(d, 0);
       }},
      {"DevSaveNV", [&](FakeLinkRemote &rt) { return rt.DevSaveNV(device); }, 11146, 112, 3000,
       [&](pStreamW &w) { device.Write(w); }, nullptr, nullptr},
      {"DevClearNV", [&](FakeLinkRemote &rt) { return rt.DevClearNV(device); }, 11147, 112, 3000,
       [&](pStreamW &w) { device.Write(w); }, nullptr, nullptr},
      {"Ping", [](FakeLinkRemote &rt) { return rt.Ping(); }, 11145, 112, 3000, nullptr, nullptr, nullptr},
      {"GetCloudHistDataName", [](FakeLinkRemote &rt) { return rt.GetCloudHistDataName(); }, 11151, 112, 3000,
       nullptr, [](pStreamW &w) { w.PutString("acc"), w.PutString("rec"), w.PutString("h.example"); }, nullptr},
      {"DevGetHistData",
       [&](FakeLinkRemote &rt) {
         // This call returns the blob itself rather than a status, so null is turned into a
         // failure for the shared check below.
         history = rt.DevGetHistData(device, 100, 200, 60, points.get());
         return history ? kResultOK : StatusResult(kRTRemoteFailed, "no history");
       },
       11149, 112, 3000,
       [&](pStreamW &w) { device.Write(w), w.PutUInt64(100), w.PutUInt64(200), w.PutInt32(60), points->Write(w); },
       [](pStreamW &w) {
         BlobWrapper bytes("HIST", 4);
         w.PutBlob(&bytes);
       },
       [&] {
         ASSERT_NE(history, nullptr);
         EXPECT_EQ(std::string(reinterpret_cast<const char *>(history->Data()), 4), "HIST");
       }},
  };

  // These are the margins of the direct and the relayed connection. Reset with its 10000 ms must
  // go out with 13000 and then with 16000.
  for (int32_t margin : {3000, 6000}) {
    for (const CommandCase &command : cases) {
      SCOPED_TRACE(std::string(command.name) + " margin " + std::to_string(margin));
      FakeLinkRemote rt(margin);
      // Commands without a reply body are answered by the recording client's plain
      // acknowledgement, so nothing is scripted for them.
      if (command.reply) {
        ScriptedReply reply;
        reply.id = command.id;
        reply.bytes = ReplyRecord(static_cast<uint32_t>(command.id), 101, command.reply);
        // The cipher's zero padding stays on the reply.
        reply.bytes.resize(reply.bytes.size() + 13, 0);
        rt.log->Script(reply);
      }
      const StatusResult status = command.call(rt);
      EXPECT_EQ(status.code, kRTOK) << status.text;
      const std::vector<SentRequest> sent = rt.log->Sent();
      // Exactly one request: connecting must not show up as a command, and nothing may be sent
      // twice.
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].commandId, command.id);
      EXPECT_EQ(sent[0].version, command.version);
      EXPECT_EQ(sent[0].timeOutMs, command.timeOutMs + margin);
      EXPECT_TRUE(sent[0].encrypt);
      EXPECT_EQ(sent[0].accessString, "pw");
      // Compares the body to the byte, which covers field order, widths and missing or surplus
      // fields in one check.
      EXPECT_EQ(sent[0].body, BodyBytes(command.id, command.version, command.request));
      if (command.check)
        command.check();
      // The caller owns these results. They are freed after each case and set back to null, so a
      // later pass cannot succeed on an old pointer; deleting null does nothing.
      delete flashLog, flashLog = nullptr;
      delete mb, mb = nullptr;
      delete history, history = nullptr;
    }
  }
}

// Each reply here is unusable in its own way, and the call must report kRTAddressError without
// touching the value array. Two ids are asked for, so two values are the most that fit.
TEST(RemoteCommands, RepliesWithoutDataOrShortOfTheirFieldsFailAndLeaveTheOutputs) {
  struct Case {
    const char *name;
    ScriptedReply reply;
  };
  const Case cases[] = {
      {"ack", ScriptedReply{kNcAckReplyId, {}}},
      {"short", ScriptedReply{kNcDevGetBulkV, ReplyRecord(kNcDevGetBulkV, 112, [](pStreamW &w) {
                                // Announces two values but holds one. The first must not be stored
                                // before the second is found missing.
                                w.PutInt32(2), w.PutFloat(1);
                              })}},
      {"too many", ScriptedReply{kNcDevGetBulkV, ReplyRecord(kNcDevGetBulkV, 112, [](pStreamW &w) {
                                   // A well-formed record with three values for two ids; storing
                                   // them would write past the caller's array.
                                   w.PutInt32(3), w.PutFloat(1), w.PutFloat(2), w.PutFloat(3);
                                 })}},
      {"negative", ScriptedReply{kNcDevGetBulkV, ReplyRecord(kNcDevGetBulkV, 112, [](pStreamW &w) {
                                   w.PutInt32(-1);
                                 })}},
      // A record whose length claims more than the reply holds.
      {"cut", ScriptedReply{kNcDevGetBulkV, {0x43, 0x2B, 0, 0, 112, 0, 0, 0, 200, 0, 0, 0, 2, 0, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeLinkRemote rt;
    rt.log->Script(c.reply);
    // Both elements start at -7, which appears in no reply, so any write to them can be seen.
    float values[2] = {-7, -7};
    int32_t count = 99;
    const StatusResult status = rt.DevGetBulkV(CmdCord(), {1, 2}, &count, values);
    EXPECT_EQ(status.code, kRTAddressError);
    // The text must name the operation, so a failure can be traced to its command.
    EXPECT_NE(std::string(status.text).find("DevGetBulkV"), std::string::npos) << status.text;
    EXPECT_EQ(count, 0); // set before sending
    EXPECT_EQ(values[0], -7);
    EXPECT_EQ(values[1], -7);
  }
  // Outputs stay as they were on a refusal too.
  FakeLinkRemote rt;
  // A record with the right id but no body, so the float cannot be read.
  rt.log->Script(ScriptedReply{kNcDevGetV, ReplyRecord(kNcDevGetV, 112, {})});
  float value = -3;
  EXPECT_EQ(rt.DevGetV(CmdCord(4), &value).code, kRTAddressError);
  EXPECT_EQ(value, -3);
}

TEST(RemoteTransact, ReplyIdsMapToStatuses) {
  FakeLinkRemote rt;
  // 22101: success with an empty text.
  StatusResult status = rt.Ping();
  EXPECT_EQ(status.code, kRTOK);
  EXPECT_STREQ(status.text, "");
  // 10: the controller's code and text.
  rt.log->Script(ScriptedReply{10, ReplyRecord(10, 101, [](pStreamW &w) {
                                 // Reply id 10 carries a status record as its body, and its code
                                 // and text must arrive unchanged.
                                 StatusResult(101011, "Bad password").Write(w);
                               })});
  status = rt.Ping();
  EXPECT_EQ(status.code, 101011);
  EXPECT_STREQ(status.text, "Bad password");
}

// With r retries a lost connection must cost r + 1 sends and r reconnects. Two retries, for
// example, make three sends and two reconnects.
TEST(RemoteTransact, AFailedConnectionReconnectsWithinTheRetries) {
  for (int32_t retries : {0, 1, 2}) {
    SCOPED_TRACE(retries);
    FakeLinkRemote rt;
    rt.Ping(); // connected, names read state known
    // One failure per attempt, so that the last retry fails as well. The bytes after the text's
    // zero must not appear in the status.
    for (int32_t k = 0; k <= retries; ++k)
      rt.log->Script(ScriptedReply{kTxFailed, {'g', 'o', 'n', 'e', 0, 'x'}});
    // Counts are taken after the first Ping, so its connect and its request are left out of the
    // differences below.
    const size_t before = rt.log->Sent().size();
    const int connects = rt.connects;
    pStreamReader reply;
    bool hasReply = false;
    // The request stream holds a Ping record from the call above.
    const StatusResult status = rt.Transact(kNcPing, 3000, retries, &reply, &hasReply);
    EXPECT_EQ(status.code, kRTRemoteFailed);
    EXPECT_STREQ(status.text, "gone");
    EXPECT_EQ(rt.log->Sent().size() - before, static_cast<size_t>(retries + 1));
    EXPECT_EQ(rt.connects - connects, retries);
    // The last failure is not followed by a reconnect, so the run time must be left disconnected.
    EXPECT_FALSE(rt.IsConnected());
    EXPECT_FALSE(rt.NamesInitialised());
    // The next operation connects again before it sends.
    EXPECT_EQ(rt.Ping().code, kRTOK);
    // The Ping above adds one more connect, which proves that recovery needs no separate call.
    EXPECT_EQ(rt.connects - connects, retries + 1);
  }
}

// A failed connect must hand its own text to the caller of the command, send nothing and leave the
// output as it was.
TEST(RemoteTransact, AFailedConnectGivesTheConnectText) {
  FakeLinkRemote rt;
  rt.connectError = "(h:1) NC Server Not Responding";
  float value = 5;
  const StatusResult status = rt.DevGetV(CmdCord(4), &value);
  EXPECT_EQ(status.code, kRTConnectFailed);
  EXPECT_STREQ(status.text, "(h:1) NC Server Not Responding");
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(rt.log->Sent().empty());
  EXPECT_EQ(rt.GetLinkState(), kNcLinkFailed);
}

// These calls are answered locally. They run while the array is being filled, so the checks after
// the loop cover the five together.
TEST(RemoteLocal, OperationsAnsweredWithoutARequest) {
  FakeLinkRemote rt;
  EXPECT_EQ(rt.GetLinkState(), kNcLinkNotTried);
  EXPECT_EQ(rt.GetIdentCode(), -1);
  // The version before any connection lies above the gates at 101, 131 and 132. Code that chooses
  // by version therefore has to connect first.
  EXPECT_EQ(rt.ServerVersion(), 999);
  const Cord device = CmdCord();
  uint8_t dirty = 0;
  FILETIME changed = 0;
  struct Case {
    const char *name;
    StatusResult status;
    int32_t code;
    const char *text;
  } cases[] = {
      {"ResumeRecord", rt.ResumeRecord(), kRTNotSupported, "Not Implemented Yet"},
      {"DirtyNV", rt.DirtyNV(device, &dirty, &changed), kRTNotSupported, "Not Supported"},
      {"DevRequestScan", rt.DevRequestScan(device), kRTOK, ""},
      {"DevCancelScan", rt.DevCancelScan(device), kRTOK, ""},
      {"Disconnect", rt.Disconnect(), kRTOK, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.status.code, c.code);
    EXPECT_STREQ(c.status.text, c.text);
  }
  EXPECT_TRUE(rt.log->Sent().empty());
  // Not even a connect may happen, Disconnect included.
  EXPECT_EQ(rt.connects, 0);
  EXPECT_EQ(rt.GetLinkState(), kNcLinkNotTried);
}

TEST(RemoteGates, OldServersGetNoGatedCommands) {
  // The versions sit on both sides of the two limits: 130 and 131 for the recording commands, 131
  // and 132 for the lists.
  struct Case {
    int32_t version;
    bool recording; // SetRecordingSettings, GetRecInfo
    bool lists;     // GetRecList, ForceHistSend
  } cases[] = {{130, false, false}, {131, true, false}, {132, true, true}, {100, false, false}, {143, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    FakeLinkRemote rt;
    rt.version = c.version;
    rt.Ping(); // the connect stores the version
    ASSERT_EQ(rt.ServerVersion(), c.version);
    RecInfo info;
    std::vector<Cord> list;
    int64_t id = 0;
    int32_t count = 0;
    // The four calls run here, in the order written, before the loop looks at their results.
    const std::pair<StatusResult, bool> calls[] = {
        {rt.SetRecordingSettings({}, 10, "", "", 0), c.recording},
        {rt.GetRecInfo(&info), c.recording},
        {rt.GetRecList(&list, &id), c.lists},
        {rt.ForceHistSend(&count), c.lists},
    };
    // Starts at 1 for the Ping. Version 130 ends at 1, version 131 at 3 and version 132 at 5.
    size_t expectedSent = 1;
    for (const auto &[status, allowed] : calls) {
      // An allowed call is judged by its request alone. Its status is not checked, because the
      // plain acknowledgement it gets has no data for the calls that read a reply.
      if (allowed) {
        ++expectedSent;
        continue;
      }
      EXPECT_EQ(status.code, kRTAddressError);
      EXPECT_STREQ(status.text, "The Vexo's version is out-of-date");
    }
    EXPECT_EQ(rt.log->Sent().size(), expectedSent);
  }
}

TEST(RemoteStatus, ControllerStatusRecordsOfEveryVersion) {
  ManualRTClock clock(true, 134116992000000000ll);
  // Builds the status record nested inside an outer record. The outer version stays 112, and the
  // nested one tells which fields follow; tail appends the fields of newer versions.
  auto statusReply = [](uint32_t version, const std::function<void(pStreamW &)> &tail) {
    return ReplyRecord(kNcCtrlGetStatus, 112, [&](pStreamW &parent) {
      pStreamWChild w(parent, kNcCtrlGetStatus, version);
      w.PutInt32(0x60), w.PutInt32(-1), w.PutInt64(222), w.PutInt64(111), w.PutInt32(3), w.PutInt32(4);
      char text[256];
      std::memset(text, 'v', sizeof text); // no terminator within the field
      w.Write(text, 256);
      // The buffer is cleared first, so the short texts are followed by zeros and not by what is
      // left of the v characters.
      std::memset(text, 0, sizeof text);
      std::strcpy(text, "second");
      w.Write(text, 256);
      std::strcpy(text, "auth");
      w.Write(text, 256);
      w.PutUInt64(5000), w.PutInt64(6000), w.PutString("task"), w.PutInt32(8), w.PutInt32(9);
      if (tail)
        tail(w);
    });
  };

  {
    FakeLinkRemote rt;
    rt.log->Script(ScriptedReply{kNcCtrlGetStatus, statusReply(100, nullptr)});
    CtrlStatusInfo status;
    // Old contents that this record has no fields for. The call must reset them, to an empty list,
    // 0 and 10, rather than let them pass as fresh data.
    status.values = {1, 2};
    status.nvDirty = 1;
    status.count = 3;
    ASSERT_EQ(rt.CtrlGetStatus(&status).code, kRTOK);
    EXPECT_EQ(status.flags, 0x60u);
    EXPECT_EQ(status.controllerStampSum, 222u); // the second counter comes first
    EXPECT_EQ(status.defStampSum, 111u);
    // The field is 256 characters without a terminator, so the last one gives way to the zero and
    // 255 remain.
    EXPECT_EQ(std::strlen(status.version), 255u);
    EXPECT_STREQ(status.secondText, "second");
    EXPECT_STREQ(status.taskName, "task");
    EXPECT_TRUE(status.values.empty());
    EXPECT_EQ(status.nvDirty, 0);
    EXPECT_EQ(status.count, 10);
    // A version 100 record has neither time, so both take the current time, which the manual clock
    // holds at a known value.
    EXPECT_EQ(status.lastHistorySent, 134116992000000000ull);
    EXPECT_EQ(status.lastNvSave, 134116992000000000ull);
  }
  {
    FakeLinkRemote rt;
    rt.log->Script(ScriptedReply{kNcCtrlGetStatus, statusReply(110, [](pStreamW &w) {
                                   // The list comes as a count and its elements, 15 and 16,
                                   // followed by the dirty flag 1 and the count 12 that replaces
                                   // the default of 10.
                                   w.PutInt32(2), w.PutInt32(15), w.PutInt32(16), w.PutByte(1), w.PutInt32(12);
                                   w.PutString("10.1.1.1"), w.PutString("G text"), w.PutString("F text");
                                   w.PutInt32(143), w.PutInt32(4242), w.PutString("J text");
                                   w.PutUInt64(777), w.PutUInt32(3600), w.PutUInt64(888);
                                 })});
    CtrlStatusInfo status;
    ASSERT_EQ(rt.CtrlGetStatus(&status).code, kRTOK);
    EXPECT_EQ(status.values, (std::vector<int32_t>{15, 16}));
    EXPECT_EQ(status.nvDirty, 1);
    EXPECT_EQ(status.count, 12);
    EXPECT_STREQ(status.remoteAddress, "10.1.1.1");
    EXPECT_STREQ(status.cloudRecordingName, "F text");
    // The third text comes before the recording name on the wire; different texts make a swap
    // visible.
    EXPECT_STREQ(status.thirdText, "G text");
    EXPECT_EQ(status.firmwareVersion, 143);
    EXPECT_EQ(status.serialNumber, 4242);
    EXPECT_STREQ(status.cloudName, "J text");
    EXPECT_EQ(status.lastHistorySent, 777u);
    EXPECT_EQ(status.secondsSinceReboot, 3600);
    EXPECT_EQ(status.lastNvSave, 888u);
  }
  {
    // A list longer than the record: nothing is written.
    FakeLinkRemote rt;
    rt.log->Script(ScriptedReply{kNcCtrlGetStatus, statusReply(101, [](pStreamW &w) { w.PutInt32(1000); })});
    CtrlStatusInfo status;
    // The failure comes late, after the fixed fields have been read. The -9 must survive, so those
    // fields may not be stored before the whole record is accepted.
    status.connections = -9;
    EXPECT_EQ(rt.CtrlGetStatus(&status).code, kRTAddressError);
    EXPECT_EQ(status.connections, -9);
  }
}

TEST(RemoteNames, CloudHistNamesAndTheNamesFlag) {
  FakeLinkRemote rt;
  // Below version 101 the host is the cloud-history server's.
  rt.log->Script(ScriptedReply{kNcGetCloudHistDataName, ReplyRecord(kNcGetCloudHistDataName, 100, [](pStreamW &w) {
                                 // Two names and no host: in a version 100 record the host is not
                                 // a missing field but one that has to be filled in locally.
                                 w.PutString("acc"), w.PutString("rec");
                               })});
  ASSERT_EQ(rt.GetCloudHistDataName().code, kRTOK);
  EXPECT_STREQ(rt.CloudHistAccount(), "acc");
  EXPECT_STREQ(rt.CloudHistName(), "rec");
  EXPECT_STREQ(rt.HistServerHost(), GetCloudHistHost());

  // SetCloudHistName sets the names before sending, even when it fails.
  rt.log->Script(ScriptedReply{kTxFailed, {'x', 0}});
  // The send fails, yet the checks below expect the new names, so they are not restored after an
  // error.
  EXPECT_EQ(rt.SetCloudHistName("acc2", "rec2", 0, 0, 0, 0).code, kRTRemoteFailed);
  EXPECT_STREQ(rt.CloudHistAccount(), "acc2");
  EXPECT_STREQ(rt.CloudHistName(), "rec2");
}

// The password matters in two places: as the access string of each request and when a connection
// is opened. Both must switch after an accepted change.
TEST(RemotePassword, ANewPasswordServesLaterConnects) {
  FakeLinkRemote rt(3000, "old");
  ASSERT_EQ(rt.SetPassword("old", "new").code, kRTOK);
  EXPECT_EQ(rt.Ping().code, kRTOK);
  // Still the first connection: the new password must go out with the next request, without a
  // reconnect.
  EXPECT_EQ(rt.log->Sent().back().accessString, "new");
  rt.OnConnectionClosed();
  EXPECT_EQ(rt.Ping().code, kRTOK);
  // Two connects in all, the second caused by the closed connection. It must use the new password
  // and not the one given at construction.
  EXPECT_EQ(rt.passwordsAtConnect, (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(rt.log->Sent().back().accessString, "new");
  // A refused change keeps the old one.
  rt.log->Script(ScriptedReply{10, ReplyRecord(10, 101, [](pStreamW &w) { StatusResult(101011, "no").Write(w); })});
  EXPECT_EQ(rt.SetPassword("new", "other").code, 101011);
  EXPECT_EQ(rt.Ping().code, kRTOK);
  EXPECT_EQ(rt.log->Sent().back().accessString, "new");
}

TEST(RemoteFlags, TheNamesFlagIsClearedWhereTheNamesMayChange) {
  struct Case {
    const char *name;
    std::function<void(FakeLinkRemote &)> act;
    bool cleared;
  } cases[] = {
      {"closed", [](FakeLinkRemote &rt) { rt.OnConnectionClosed(); }, true},
      {"reset ok", [](FakeLinkRemote &rt) { rt.Reset(); }, true},
      {"reset refused",
       [](FakeLinkRemote &rt) {
         // The refusal is scripted after the setup, so it answers Reset. The flag must still be
         // cleared, unlike after refused settings.
         rt.log->Script(ScriptedReply{10, ReplyRecord(10, 101, [](pStreamW &w) { StatusResult(5, "no").Write(w); })});
         rt.Reset();
       },
       true},
      {"settings", [](FakeLinkRemote &rt) { rt.SetRecordingSettings({}, 1, "", "", 0); }, true},
      {"settings refused",
       [](FakeLinkRemote &rt) {
         // Refused settings change nothing on the controller, so the names already read stay valid
         // and the flag stays set.
         rt.log->Script(ScriptedReply{10, ReplyRecord(10, 101, [](pStreamW &w) { StatusResult(5, "no").Write(w); })});
         rt.SetRecordingSettings({}, 1, "", "", 0);
       },
       false},
      {"ping", [](FakeLinkRemote &rt) { rt.Ping(); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeLinkRemote rt;
    // Answers the request for the names, which is the first one GetHistData sends when they are
    // not known yet.
    rt.log->Script(ScriptedReply{kNcGetCloudHistDataName, ReplyRecord(kNcGetCloudHistDataName, 101, [](pStreamW &w) {
                                   w.PutString(""), w.PutString("r"), w.PutString("h");
                                 })});
    Blob *out = nullptr;
    // Called for its side effect of reading the names. Its status is ignored, and out starts as
    // null so the delete below works whether or not a blob comes back.
    rt.GetHistData(CmdCord(), 0, 0, 0, nullptr, &out); // reads the names
    delete out;
    // Without a set flag at this point the cases that expect it cleared would pass without proving
    // anything.
    ASSERT_TRUE(rt.NamesInitialised());
    c.act(rt);
    EXPECT_EQ(rt.NamesInitialised(), !c.cleared);
    // Picks the two cases whose names begin with reset. Both must also drop the connection,
    // whether the controller accepted the reset or refused it.
    if (std::string(c.name).rfind("reset", 0) == 0)
      EXPECT_FALSE(rt.IsConnected());
  }
}

} // namespace
