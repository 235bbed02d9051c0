// Feeds arbitrary payloads to every Kelvar record reader, and arbitrary
// datagrams through the command transport's receive path into a waiting
// exchange of each kind of device operation. Input: byte 0 chooses records
// (even) or the exchange (odd), byte 1 the reader or the operation, the rest
// is the payload or the datagram.
#include "base/Blob.h"
#include "base/NameList.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"
#include "esp32/KelvarRecords.h"
#include "net/voUdp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Runs one reader per call, picked by which % 38, so selector bytes 0 and 38 both reach the
// EthernetConfig reader. Remainders 36 and 37 have no case and fall to default, which reads
// nothing. Most results are dropped, because the payload is arbitrary and a refusal is as good an
// outcome as a success. Only the cases with a limit to check call abort.
void ReadRecords(uint8_t which, Blob *payload) {
  const char *error = nullptr;
  switch (which % 38) {
  case 0: { EthernetConfig r; EthernetConfigRead(r, payload, &error); break; }
  case 1: { WifiConfig r; WifiConfigRead(r, payload, &error); break; }
  case 2: { HostNameRecord r; HostNameRecordRead(r, payload, &error); break; }
  case 3: { ClockSettings r; ClockSettingsRead(r, payload, &error); break; }
  case 4: { EmailSettings r; EmailSettingsRead(r, payload, &error); break; }
  case 5: { EspComSettings r; EspComSettingsRead(r, payload, &error); break; }
  case 6: { DevAddressRecord r; DevAddressRecordRead(r, payload, &error); break; }
  case 7: { HeapStatus r; HeapStatusRead(r, payload, &error); break; }
  case 8: { LinkStatus r; LinkStatusRead(r, payload, &error); break; }
  case 9: { FirmwareStatus r; FirmwareStatusRead(r, payload, &error); break; }
  case 10: { AliveStatus r; AliveStatusRead(r, payload, &error); break; }
  case 11: { CloudStatus r; CloudStatusRead(r, payload, &error); break; }
  case 12: { AllStatus r; AllStatusRead(r, payload, &error); break; }
  case 13: { AllIdentInfo r; AllIdentInfoRead(r, payload, &error); break; }
  case 14: { DevIdRecord r; DevIdRecordRead(r, payload, &error); break; }
  case 15: { char name[kCloudNameSize]; CloudNameRecordRead(name, payload, &error); break; }
  // The pointer starts null and is deleted whether or not the read succeeded, so a page that
  // leaves bytes unset costs nothing and one that allocates does not leak.
  case 16: {
    int32_t page = 0, size = 0;
    uint8_t *bytes = nullptr;
    PicPageRecordRead(page, &bytes, size, payload, &error);
    delete[] bytes;
    break;
  }
  case 17: { QNPointDef p; PointRecordRead(p, payload, &error); break; }
  case 18: { QNPointDef p; uint8_t f; PointFlagRecordRead(p, f, payload, &error); break; }
  case 19: { std::vector<QNPointDef> v; PointListRecordRead(v, payload, &error); break; }
  case 20: { QNPointDef p; std::vector<int32_t> v; PointIndexesRecordRead(p, v, payload, &error); break; }
  // The list comes back through a pointer that this case must delete, also after a refused read.
  // Starting from null keeps that delete harmless when no list was made.
  case 21: {
    QNPointDef p;
    MutableNameList *names = nullptr;
    PointNamesRecordRead(p, &names, payload, &error);
    delete names;
    break;
  }
  case 22: { QNPointDef p; int32_t i; float v; PointIndexValueRecordRead(p, i, v, payload, &error); break; }
  case 23: { QNPointDef p; float v; PointValueRecordRead(p, v, payload, &error); break; }
  case 24: {
    HistRequest r;
    NameList *names = nullptr;
    HistRequestRecordRead(r, &names, payload, &error);
    delete names;
    break;
  }
  case 25: ClearNVRecordRead(payload, &error); break;
  case 26: SendHistoryRecordRead(payload, &error); break;
  case 27: { RecordingSettings r; RecordingSettingsRead(r, payload, &error); break; }
  case 28: { std::vector<QNPointDef> v; int64_t id; RecListRecordRead(v, id, payload, &error); break; }
  case 29: { ScanStateRecord r; ScanStateRecordRead(r, payload, &error); break; }
  // Eight bytes give the span its 64 bits. The count is checked even when the read is refused, so
  // a reader may not leave a number above 64 behind on failure.
  case 30: {
    uint8_t bits[8];
    uint32_t count = 0;
    AutoManBitsRead(BitSpan{bits, 64}, count, payload, &error);
    if (count > 64)
      std::abort();
    break;
  }
  case 31: { ImageInfo r; ImageInfoRead(r, payload, &error); break; }
  // The frame length is judged only after a successful read; on a refusal the record's contents
  // are not looked at.
  case 32: {
    MbTransaction r;
    if (MbTransactionRecordRead(r, payload, &error) && (r.frame.length < 0 || r.frame.length > 256))
      std::abort();
    break;
  }
  case 33: {
    ProxyFrame r;
    if (ModbusProxyRecordRead(r, payload, &error) && r.length > 256)
      std::abort();
    break;
  }
  case 34: { ClockPairRecord r; ClockPairRecordRead(r, payload, &error); break; }
  case 35: { NameFlagRecord r; NameFlagRecordRead(r, payload, &error); break; }
  default: break;
  }
}

// Delivers the datagram to the transport inside every send: the reply of a
// waiting exchange, or a receive error.
class ReplyingUdp : public voUdp {
public:
  // The bytes are borrowed, not copied, so they must outlive this object. The cast to int32_t
  // cannot overflow, since the entry point turns away inputs above 65536 bytes.
  ReplyingUdp(const uint8_t *data, size_t size) : data_(data), size_(static_cast<int32_t>(size)) {}
  // Calls the receiver before returning, so the reply arrives on the sender's own stack while the
  // send is still in progress. The request's host and port are handed back as the sender's
  // address. Every send delivers the same datagram, and one made with no receiver set delivers
  // nothing but still reports success.
  bool SendTo(const uint8_t *, int32_t, const char *host, uint16_t port, const char **) override {
    if (receiver_)
      receiver_->OnReceive(data_, size_, host, port, voUdpEmptyExtra);
    return true;
  }
  void SetReceiver(voUdpReceiver *receiver) override { receiver_ = receiver; }

private:
  const uint8_t *data_;
  int32_t size_;
  voUdpReceiver *receiver_ = nullptr;
};

QNPointDef FuzzPoint() {
  QNPointDef p;
  p.Parse("c.m.d.p");
  return p;
}

// Starts one operation, chosen by which % 16; the sixteen cases cover every remainder. Results and
// errors are ignored, as the replies are arbitrary.
void RunOperation(uint8_t which, KelvarIntf &k) {
  const char *error = nullptr;
  // Shared by cases 2 and 3: two names fill half of it, four points fill it exactly. Asking for
  // more points means enlarging it.
  float values[4];
  switch (which % 16) {
  case 0: k.GetWifi(&error); break;
  case 1: { float v; k.GetValue(FuzzPoint(), v, &error); break; }
  case 2: {
    std::unique_ptr<MutableNameList> names(CreateMutableNameList());
    names->Add("a");
    names->Add("b");
    k.GetNValues(FuzzPoint(), names.get(), values, &error);
    break;
  }
  case 3: k.GetVs({FuzzPoint(), FuzzPoint(), FuzzPoint(), FuzzPoint()}, values, &error); break;
  case 4: {
    // Two bytes back the 16 bits announced in the span; change both together.
    uint8_t bits[2];
    uint32_t count = 0;
    k.GetAutoMan(FuzzPoint(), BitSpan{bits, 16}, count, &error);
    break;
  }
  case 5: k.GetRecList(&error); break;
  case 6: { bool on; int64_t v; k.DevIsScanOn(FuzzPoint(), on, v, &error); break; }
  case 7: { ModbusFrame req, rsp; k.BlocksDoMbTransaction(1, req, rsp, 0, 0, &error); break; }
  case 8: { ProxyFrame req, rsp; k.ModbusProxyTransaction(req, rsp, &error); break; }
  case 9: k.GetAllIdentInfo(&error); break;
  // The history blob belongs to this case, which deletes it even after a failed call.
  case 10: {
    Blob *h = nullptr;
    k.GetHistData(0, 1, 0, FuzzPoint(), nullptr, &h, &error);
    delete h;
    break;
  }
  case 11: delete k.GetSplashScreenHeader(&error); break;
  case 12: k.GetRtc(&error); break;
  case 13: { uint32_t m; k.ImageStart(10, m, &error); break; }
  case 14: k.SetWifi(WifiConfig{}, &error); break;
  case 15: k.StartRecord(&error); break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Both selector bytes must be present before they are read. The shift binds tighter than the
  // comparison, so the upper limit is 65536 bytes.
  if (size < 2 || size > 1 << 16)
    return 0;
  const uint8_t *body = data + 2;
  const size_t length = size - 2;
  // For example, bytes 4 and 40 read the payload as a HostNameRecord (40 % 38 = 2), while 3 and 18
  // run GetNValues (18 % 16 = 2).
  if (data[0] % 2 == 0) {
    std::vector<uint8_t> copy(body, body + length); // exact size, so reads past it are caught
    BlobWrapper payload(copy.data(), static_cast<int32_t>(copy.size()));
    ReadRecords(data[1], &payload);
    return 0;
  }
  std::unique_ptr<KelvarIntf> intf(KelvarIntfFactory());
  // The transport has to be in place before the operation runs, since its replies come from this
  // ReplyingUdp. The datagram stays in the input buffer, which outlives intf.
  intf->SetTransport(CreateKELVARNet("dev", 10, new ReplyingUdp(body, length), "", true));
  RunOperation(data[1], *intf);
  return 0;
}
