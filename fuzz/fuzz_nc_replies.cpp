// Feeds arbitrary bytes to the remote network-controller run time as the
// reply of one command: the first byte picks the command (its top bit makes
// the reply an error reply 10), the rest is the reply as the transaction
// client hands it over. The readers of the controller status record, the
// record list, the identity and preconfig replies, the bulk replies and the
// others must stay inside the reply and inside the caller's arrays.
#include "cloud/RemoteRTFixtures_test.h"
#include "net/MBResult.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "runtime/RTClock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using remotert::FakeLinkRemote;

struct NcCall {
  int32_t id;
  std::function<void(FakeLinkRemote &, const Cord &)> run;
};

const std::vector<NcCall> &NcCalls() {
  static const std::vector<NcCall> calls = {
      {kNcCtrlGetStatus, [](FakeLinkRemote &rt, const Cord &) {
         CtrlStatusInfo s;
         rt.CtrlGetStatus(&s);
         if (s.version[255] || s.secondText[255] || s.authorization[255])
           std::abort();
       }},
      {kNcGetRecList, [](FakeLinkRemote &rt, const Cord &) {
         std::vector<Cord> list;
         int64_t id = 0;
         rt.GetRecList(&list, &id);
       }},
      {kNcCommScanIdent, [](FakeLinkRemote &rt, const Cord &c) {
         DevIdentInfo i;
         rt.CommScanIdent(c, 1, &i);
       }},
      {kNcDevGetPreconfig, [](FakeLinkRemote &rt, const Cord &c) {
         DevPreConfigInfo i;
         rt.DevGetPreconfig(c, &i);
         if (i.password[8] != 0)
           std::abort();
       }},
      {kNcDevGetBulkV, [](FakeLinkRemote &rt, const Cord &c) {
         auto values = std::make_unique<float[]>(4);
         int32_t count = 0;
         rt.DevGetBulkV(c, {1, 2, 3, 4}, &count, values.get());
         if (count < 0 || count > 4)
           std::abort();
       }},
      {kNcDevGetBlukAutoManV, [](FakeLinkRemote &rt, const Cord &c) {
         int32_t count = 0;
         std::vector<uint8_t> flags;
         rt.DevGetBlukAutoManV(c, &count, &flags);
         if (count != static_cast<int32_t>(flags.size()) && count != 0)
           std::abort();
       }},
      {kNcGetRecInfo, [](FakeLinkRemote &rt, const Cord &) {
         RecInfo i;
         rt.GetRecInfo(&i);
       }},
      {kNcDevGetVs, [](FakeLinkRemote &rt, const Cord &c) {
         auto values = std::make_unique<float[]>(3);
         rt.DevGetVs({c, c, c}, values.get());
       }},
      {kNcGetCloudHistDataName, [](FakeLinkRemote &rt, const Cord &) { rt.GetCloudHistDataName(); }},
      {kNcCommMBTransaction, [](FakeLinkRemote &rt, const Cord &c) {
         const uint8_t request[] = {3, 0, 0, 0, 1};
         MBResult *result = nullptr;
         rt.CommMBTransaction(c, 1, request, 5, &result, 1, 0);
         delete result;
       }},
      {kNcDevGetHistData, [](FakeLinkRemote &rt, const Cord &c) { delete rt.DevGetHistData(c, 0, 1, 60, nullptr); }},
      {kNcGetHistSendInfo, [](FakeLinkRemote &rt, const Cord &) {
         int32_t a = 0, b = 0, x = 0, d = 0;
         rt.GetHistSendInfo(&a, &b, &x, &d);
       }},
      {kNcFlashStatus, [](FakeLinkRemote &rt, const Cord &c) {
         int32_t words[5] = {};
         rt.FlashStatus(c, words);
       }},
      {kNcGetFlashLog, [](FakeLinkRemote &rt, const Cord &c) {
         Blob *log = nullptr;
         rt.GetFlashLog(c, &log);
         delete log;
       }},
      {kNcDevReadRTC, [](FakeLinkRemote &rt, const Cord &c) {
         SYSTEMTIME t;
         rt.DevReadRTC(c, &t);
       }},
  };
  return calls;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const std::vector<NcCall> &calls = NcCalls();
  const NcCall &call = calls[(data[0] & 0x7F) % calls.size()];
  FakeLinkRemote rt;
  remotert::ScriptedReply reply;
  reply.id = (data[0] & 0x80) ? 10 : call.id;
  reply.bytes.assign(data + 1, data + size);
  rt.log->Script(reply);
  Cord device;
  device.Set("C", "COM1", 1, "B");
  call.run(rt, device);
  return 0;
}
