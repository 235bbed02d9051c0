// Feeds arbitrary bytes to the receive paths of the SHP and Modbus TCP
// sockets the way a socket's receive thread does: each read takes at most
// what the parser asks for (the first byte picks how much less), a complete
// message is checked and the parser cleared for the next one, and a refused
// chunk ends the stream. The same bytes also go through the reader of Modbus
// results carried in stream records.
#include "FuzzChecks.h"
#include "base/pStreamRecord.h"
#include "net/MBSocket.h"
#include "net/SHPSocket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Runs the stream through the parser; the callback checks each message.
template <typename Parser, typename Check>
void Receive(Parser &parser, const uint8_t *data, size_t size, uint8_t split, Check check) {
  FeedStream(parser, data, size, split, 17, [&](Parser &complete) {
    if (complete.Remaining() != 0)
      std::abort();
    check(complete);
    complete.Clear();
  });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  uint8_t split = data[0];
  ++data;
  --size;

  shpRecieveBuffer shp;
  Receive(shp, data, size, split, [](shpRecieveBuffer &b) {
    if (b.GetLength() < 0 || static_cast<uint32_t>(b.GetLength()) > kShpMaxPayload ||
        b.GetLength() > b.Capacity())
      std::abort();
    if (b.GetId() == kShpErrorId && b.GetLength() > 0 && b.Payload()[b.GetLength() - 1] != 0)
      std::abort(); // error texts keep their terminator
  });

  ModbusRecieveBuffer mb;
  Receive(mb, data, size, split, [](ModbusRecieveBuffer &b) {
    if (b.LengthField() < 1 || b.Received() != b.LengthField() + 6 || b.Received() > kMbTcpFrameSize)
      std::abort();
    ModbusRecieveBuffer copy(b);
    if (copy.Received() != b.Received() || std::memcmp(copy.Frame(), b.Frame(), static_cast<size_t>(b.Received())))
      std::abort();
  });

  pStreamReader outer(data, static_cast<int32_t>(std::min<size_t>(size, 1 << 20)));
  std::unique_ptr<MBResult> result(MBResultFromRecord(&outer));
  if (!result)
    std::abort();
  int32_t status = result->GetStatus();
  if (status == 1) {
    if (result->GetPDULength() < 0 || result->GetPDULength() > kMBResultRecordMaxBytes - 1)
      std::abort();
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < result->GetPDULength(); ++i)
      sum = static_cast<uint8_t>(sum + result->GetPDU()[i]);
  } else if (status != 2 && status != 3) {
    std::abort();
  }
  return 0;
}
