// The bodies of the web viewer's data requests and their extraction. Each
// body is one JSON object, read by path with member names matched without
// regard to case; text members are read into 256-byte buffers, so a text of
// more than 255 characters counts as missing, as does a member of another
// type. Every point text is a point path of one to four names joined by "."
// (controller, comm, device address in decimal, point).
//
//   "/GetV"                         {"cordlistsz": n, "cordlist": [n texts]}
//   "/GetHistData", ".../Link"      {"startT": text, "endT": text, "npoints": n,
//                                    "cordlistsz": n, "cordlist": [n texts]}
//   "/SetData"                      {"v": number, "cord": text}
//
// The members are read in the order above; the first one missing ends the
// extraction with its error text ("json error <what> not found"), which the
// router answers inside its own text. A body that is not JSON fails at its
// first member. A value write's refusals are the user's to read: they say
// what was wrong with the value or the point.
#pragma once

#include "project/QNPointDef.h"
#include "webviewer/VSStatus.h"

#include <cstdint>
#include <vector>

/// The size of the buffer every text member is read into.
inline constexpr int32_t kVSTextMemberSize = 256;
/// The page name a value write carries.
inline constexpr int kVSPageNameSize = 64;

struct VSHistRequest {
  int64_t start = 0; ///< FILETIME
  int64_t end = 0;   ///< FILETIME
  int32_t sampleCount = 0;
  std::vector<QNPointDef> points;
};

struct VSSetVRequest {
  QNPointDef point;
  float value = 0;
  /// Filled by the router from the request's address, not from the body.
  uint8_t admin = 0;
  char pageName[kVSPageNameSize] = {};
};

/// "cordlistsz", then that many "cordlist" elements. Errors: "json error
/// cordlistsz not found", "json error cordlist not found".
VSStatus &ExtractVSValuesRequest(VSStatus &out, const char *body, std::vector<QNPointDef> &points);
/// "startT" ("json error ft not found"), "endT" ("json error ftend not
/// found"), "npoints" ("json error npoints not found"), then the point list
/// as for values. The times are decimal texts of signed FILETIMEs
/// (VSParseFileTime).
VSStatus &ExtractVSHistRequest(VSStatus &out, const char *body, VSHistRequest &request);
/// The start of the refusal of a value no point can hold.
inline constexpr const char *kVSOutOfRange = "Out of the range a point can hold";
/// The start of the refusal of a body that holds no value at all.
inline constexpr const char *kVSNotAValidRequest = "Not a valid request";
/// "v", then "cord", refused in words the user is shown: kVSNotAValidRequest
/// with what was wrong when there is no "v" to read (": the body is empty",
/// ": the body is not JSON", ": no value \"v\""), "Not a number" when "v" is
/// something else (with the text when it is one), kVSOutOfRange (with the
/// number: beyond a float, or at or below kVSNoValueLimit), "No point given",
/// "Not a point: <text>" (not exactly controller.comm.device.point). Admin
/// flag and page name are left as they are.
VSStatus &ExtractVSSetVRequest(VSStatus &out, const char *body, VSSetVRequest &request);

/// A decimal text as a signed 64-bit number: leading white space and one
/// sign are allowed, digits are read up to the first other character, a
/// text without digits gives 0, and values beyond the range are held at its
/// ends.
int64_t VSParseFileTime(const char *text);
