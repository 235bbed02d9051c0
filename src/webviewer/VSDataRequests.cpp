#include "webviewer/VSDataRequests.h"

#include "base/JsonInterpreter.h"
#include "webviewer/VSDataMgr.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

VSStatus &ExtractPoints(VSStatus &out, JsonInterpreter &json, std::vector<QNPointDef> &points) {
  int32_t count = 0;
  if (!json.GetInteger("cordlistsz", count, nullptr))
    return SetVSError(out, "json error cordlistsz not found");
  points.clear();
  std::vector<std::string> texts;
  if (!json.GetStrings("cordlist", count, kVSTextMemberSize, texts, nullptr))
    return SetVSError(out, "json error cordlist not found");
  points.resize(texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    points[i].Parse(texts[i].c_str());
  return SetVSOk(out);
}

} // namespace

VSStatus &ExtractVSValuesRequest(VSStatus &out, const char *body, std::vector<QNPointDef> &points) {
  std::unique_ptr<JsonInterpreter> json(CreateJsonInterpreter(body));
  return ExtractPoints(out, *json, points);
}

VSStatus &ExtractVSHistRequest(VSStatus &out, const char *body, VSHistRequest &request) {
  std::unique_ptr<JsonInterpreter> json(CreateJsonInterpreter(body));
  char text[kVSTextMemberSize];
  if (!json->GetString("startT", text, sizeof text, nullptr))
    return SetVSError(out, "json error ft not found");
  request.start = VSParseFileTime(text);
  if (!json->GetString("endT", text, sizeof text, nullptr))
    return SetVSError(out, "json error ftend not found");
  request.end = VSParseFileTime(text);
  if (!json->GetInteger("npoints", request.sampleCount, nullptr))
    return SetVSError(out, "json error npoints not found");
  return ExtractPoints(out, *json, request.points);
}

VSStatus &ExtractVSSetVRequest(VSStatus &out, const char *body, VSSetVRequest &request) {
  std::unique_ptr<JsonInterpreter> json(CreateJsonInterpreter(body));
  // Only a number that a float holds is written: a text, NaN or a value
  // beyond the float range (1e400, 1e39) is refused as a missing one, and
  // so is the marker of a value not read (or anything below it), which no
  // point may be given as its value.
  double value = 0;
  if (!json->GetNumber("v", value, nullptr) || !std::isfinite(value) || std::fabs(value) > FLT_MAX ||
      static_cast<float>(value) <= kVSValueNotRead)
    return SetVSError(out, "json error v not found");
  request.value = static_cast<float>(value);
  char text[kVSTextMemberSize];
  if (!json->GetString("cord", text, sizeof text, nullptr))
    return SetVSError(out, "json error cord not found");
  request.point.Parse(text);
  return SetVSOk(out);
}

int64_t VSParseFileTime(const char *text) {
  if (!text)
    return 0;
  const char *at = text;
  while (std::isspace(static_cast<unsigned char>(*at)))
    ++at;
  const bool negative = *at == '-';
  if (*at == '-' || *at == '+')
    ++at;
  // Accumulated on the negative side, which holds one value more.
  int64_t value = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    const int digit = *at - '0';
    if (value < (INT64_MIN + digit) / 10) {
      value = INT64_MIN;
      while (*at >= '0' && *at <= '9')
        ++at;
      break;
    }
    value = value * 10 - digit;
  }
  if (negative)
    return value;
  return value == INT64_MIN ? INT64_MAX : -value;
}
