#include "webviewer/VSDataRequests.h"

#include "base/JsonInterpreter.h"
#include "webviewer/VSDataMgr.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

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

bool OnlyWhiteSpace(const char *text) {
  for (; text && *text; ++text)
    if (!std::isspace(static_cast<unsigned char>(*text)))
      return false;
  return true;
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
  // The refusals are shown to the user as they stand: they say what was
  // wrong with the value or the point.
  char text[kVSTextMemberSize];
  double value = 0;
  if (!json->GetNumber("v", value, nullptr)) {
    // Any item reads as a float: one that does not is missing, or the body
    // is no JSON at all.
    float any = 0;
    const char *error = nullptr;
    if (!json->GetFloat("v", any, &error)) {
      const char *wrong = ": no value \"v\"";
      if (OnlyWhiteSpace(body))
        wrong = ": the body is empty";
      else if (error && std::strcmp(error, kJsonNotValid) == 0)
        wrong = ": the body is not JSON";
      return SetVSError(out, (std::string(kVSNotAValidRequest) + wrong).c_str());
    }
    if (json->GetString("v", text, sizeof text, nullptr))
      return SetVSError(out, (std::string("Not a number: ") + text).c_str());
    return SetVSError(out, "Not a number");
  }
  // Only a number that a float holds is written: NaN or a value beyond the
  // float range (1e400, 1e39) is refused, and so is a value at or below the
  // bound of no value, which no point may be given as its value.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX || static_cast<float>(value) <= kVSNoValueLimit) {
    if (!std::isfinite(value))
      return SetVSError(out, kVSOutOfRange);
    char number[64];
    std::snprintf(number, sizeof number, "%s: %g", kVSOutOfRange, value);
    return SetVSError(out, number);
  }
  request.value = static_cast<float>(value);
  if (!json->GetString("cord", text, sizeof text, nullptr))
    return SetVSError(out, "No point given");
  // Exactly the four names of one point, each whole: a text with a further
  // part, fewer parts or a name too long to be kept names no point.
  request.point.Parse(text);
  char written[kVSTextMemberSize];
  if (request.point.count != QNPointDef::kNameCount ||
      std::strcmp(request.point.ToText(written, sizeof written), text) != 0)
    return SetVSError(out, (std::string("Not a point: ") + text).c_str());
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
