// Reads arbitrary bytes as the JSON body of each of the web viewer's data
// requests. A refused values or history body names the first member it
// lacks, a refused value write says in words what was wrong (a body with no
// "v" at all is not a valid request, never "not a number"); an extracted
// values request is then answered by the data manager over readers whose
// values are known, and every answer must stand at its point's place. No
// exception is caught: one that leaves an extraction is a finding.
#include "base/JsonInterpreter.h"
#include "webviewer/VSDataMgr.h"
#include "webviewer/VSDataRequests.h"
#include "webviewer/VSFixtures_test.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

void RequireOneOf(const VSStatus &status, std::initializer_list<const char *> texts) {
  if (status.ok) {
    if (!status.text.empty())
      std::abort();
    return;
  }
  for (const char *text : texts)
    if (status.text == text)
      return;
  std::abort();
}

// A refusal the user reads: one of the texts, or one of them followed by
// ": " and what was given.
void RequireWords(const VSStatus &status, std::initializer_list<const char *> texts) {
  if (status.ok) {
    if (!status.text.empty())
      std::abort();
    return;
  }
  for (const char *text : texts)
    if (status.text == text || status.text.rfind(std::string(text) + ": ", 0) == 0)
      return;
  std::abort();
}

void RequireSound(const QNPointDef &point) {
  if (point.count < 0 || point.count > QNPointDef::kNameCount)
    std::abort();
  for (const auto &name : point.names)
    if (!std::memchr(name, 0, sizeof name))
      std::abort();
}

void AnswerValues(const std::vector<QNPointDef> &points) {
  vstest::ScriptedReaders readers;
  std::unique_ptr<VSDataMgr> data(CreateVSDataMgr(&readers, nullptr));
  VSDataRsp *rsp = data->GetValues(points);
  const auto n = static_cast<int32_t>(points.size());
  if (n < 1 || n > kVSMaxValuePoints) {
    if (rsp->IsOK() || rsp->Data() || rsp->Size() != 0)
      std::abort();
    return;
  }
  if (!rsp->IsOK() || rsp->Size() != 4 * n || readers.valuePoints > n)
    std::abort();
  for (int32_t k = 0; k < n; ++k) {
    float value;
    std::memcpy(&value, rsp->Data() + 4 * k, 4);
    // The point's own value, or not read when its controller had too many.
    if (value != static_cast<float>(std::strlen(points[static_cast<size_t>(k)].Point())) &&
        std::bit_cast<uint32_t>(value) != 0xFCF0BDC2)
      std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536)
    return 0;
  const std::string body(reinterpret_cast<const char *>(data), size);

  std::vector<QNPointDef> points;
  VSStatus status;
  ExtractVSValuesRequest(status, body.c_str(), points);
  RequireOneOf(status, {"json error cordlistsz not found", "json error cordlist not found"});
  for (const QNPointDef &point : points)
    RequireSound(point);
  if (status.ok)
    AnswerValues(points);

  VSHistRequest hist;
  ExtractVSHistRequest(status, body.c_str(), hist);
  RequireOneOf(status, {"json error ft not found", "json error ftend not found", "json error npoints not found",
                        "json error cordlistsz not found", "json error cordlist not found"});
  for (const QNPointDef &point : hist.points)
    RequireSound(point);

  VSSetVRequest setv;
  ExtractVSSetVRequest(status, body.c_str(), setv);
  RequireWords(status, {kVSNotAValidRequest, "Not a number", kVSOutOfRange, "No point given", "Not a point"});
  RequireSound(setv.point);
  // Every item reads as a float: a body where none does has no "v".
  float any = 0;
  const bool hasValue =
      std::unique_ptr<JsonInterpreter>(CreateJsonInterpreter(body.c_str()))->GetFloat("v", any, nullptr);
  if (!status.ok && (status.text.rfind(kVSNotAValidRequest, 0) == 0) == hasValue)
    std::abort();
  // Only a value a point can hold is ever written, and only to a point.
  if (status.ok && (!std::isfinite(setv.value) || setv.value <= kVSNoValueLimit ||
                    setv.point.count != QNPointDef::kNameCount))
    std::abort();
  return 0;
}
