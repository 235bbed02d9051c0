// Hands arbitrary bytes to the web viewer's data manager as the history
// blob every controller answers. The first line of the input names the
// requested points (comma-separated point names of one device), the rest is
// the blob. The answer buffer is copied as the response queue copies it,
// walked by the reader and written as record 103, which must describe every
// requested point and end with its last record.
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "webviewer/VSDataMgr.h"
#include "webviewer/VSDataRecords.h"
#include "webviewer/VSFixtures_test.h"
#include "webviewer/VSHistDataStreamer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t newline = input.find('\n');
  const std::string names = input.substr(0, newline);
  vstest::ScriptedReaders readers;
  if (newline != std::string::npos)
    readers.bytes = input.substr(newline + 1);

  std::vector<QNPointDef> points;
  size_t at = 0;
  while (at <= names.size() && points.size() < 20000) {
    const size_t comma = std::min(names.find(',', at), names.size());
    points.emplace_back().Set("C1", "COM1", "5", names.substr(at, comma - at).c_str());
    at = comma + 1;
  }

  std::unique_ptr<VSDataMgr> manager(CreateVSDataMgr(&readers, nullptr));
  VSDataRsp *rsp = manager->GetHist(points, 0, INT64_MAX, 0);
  if (!rsp->IsOK() || rsp->Size() < 4 || rsp->Size() >= kVSHistBufferSize)
    std::abort();
  // One read per distinct point.
  if (readers.histCalls < 1 || readers.histCalls > static_cast<int>(points.size()))
    std::abort();

  // The response queue's copy, exactly as large as the answer.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<size_t>(rsp->Size())]);
  std::memcpy(copy.get(), rsp->Data(), static_cast<size_t>(rsp->Size()));
  std::unique_ptr<VSHistDataReader> reader(CreateVSHistDataReader(copy.get(), rsp->Size()));
  if (reader->PointCount() != static_cast<int32_t>(points.size()))
    std::abort();
  int64_t records = 0;
  for (int32_t p = 0; p < reader->PointCount(); ++p)
    for (int32_t s = 0; s < reader->SegmentCount(p); ++s) {
      const int32_t count = reader->RecordCount(p, s);
      int64_t t;
      float v, lo, hi;
      if (count > 0 && !reader->GetRecord(p, s, count - 1, t, v, lo, hi))
        std::abort();
      records += count;
    }
  // Every record the buffer holds is one it wrote.
  if (records * 20 > rsp->Size())
    std::abort();

  std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(4096));
  if (!WriteHistResponse(out.get(), *reader))
    std::abort();
  const pStreamHeader header = pStreamHeader::Decode(out->Data());
  if (header.type != kVSHistRecord || header.version != kVSRecordVersion || header.length != out->Size() - 12)
    std::abort();
  return 0;
}
