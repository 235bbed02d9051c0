/*
 * Runs tables of request bodies through the three extractors and a table of decimal texts through
 * VSParseFileTime. A row pairs its input with the exact error text or, where the error is null,
 * with the values expected, and each loop calls the function once per row. Extracted points are
 * turned back into text before they are compared, so a row can state its points as one string.
 * Rows share no request or status object, so their order does not matter.
 */
#include "webviewer/VSDataRequests.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The text is copied into the returned string before the local buffer goes away.
std::string PathText(const QNPointDef &point) {
  char text[200];
  return point.ToText(text, sizeof text);
}

// The blank goes in only once there is text before it. The paths "A" and "" therefore give "A ",
// where the trailing blank stands for the second, empty point.
std::string Joined(const std::vector<QNPointDef> &points) {
  std::string out;
  for (const QNPointDef &p : points)
    out += (out.empty() ? "" : " ") + PathText(p);
  return out;
}

// 256 characters need 257 bytes with the ending zero, one more than the text buffer has. Dropping
// one with substr(1) leaves 255, the longest text that still fits.
const std::string kLongName(256, 'x');

TEST(VSDataRequests, ValuesBodiesGiveTheirPointsOrTheFirstMissingMember) {
  struct Case {
    const char *what;
    std::string body;
    const char *error; // null: extracted
    // Null where only the number of points is checked, as for the 255-character element; "" means
    // that the joined text must be empty.
    const char *points;
  };
  // A raw literal ends at the parenthesis and quote together, so the quote just before that
  // parenthesis belongs to the JSON and opens the string that kLongName fills. The count decides
  // how much is read: 1 with two elements gives the first alone, 0 or a negative count gives no
  // points and still succeeds, and a count above the number of elements is an error.
  const std::vector<Case> cases = {
      {"not JSON", "cordlistsz=2", "json error cordlistsz not found", ""},
      {"empty body", "", "json error cordlistsz not found", ""},
      {"no size", R"({"cordlist": ["A.B.1.X"]})", "json error cordlistsz not found", ""},
      {"two announced, one given", R"({"cordlistsz": 2, "cordlist": ["A.B.1.X"]})", "json error cordlist not found",
       ""},
      {"an element is a number", R"({"cordlistsz": 2, "cordlist": ["A.B.1.X", 7]})", "json error cordlist not found",
       ""},
      {"an element of 256 characters", R"({"cordlistsz": 1, "cordlist": [")" + kLongName + R"("]})",
       "json error cordlist not found", ""},
      {"an element of 255 characters", R"({"cordlistsz": 1, "cordlist": [")" + kLongName.substr(1) + R"("]})",
       nullptr, nullptr},
      {"no list at all", R"({"cordlistsz": 1})", "json error cordlist not found", ""},
      {"names in any case", R"({"CORDLISTSZ": 2, "CordList": ["Plant.COM1.1.T", " Plant . COM1 . 2 . F "]})", nullptr,
       "Plant.COM1.1.T Plant.COM1.2.F"},
      {"size 0", R"({"cordlistsz": 0, "cordlist": ["A.B.1.X"]})", nullptr, ""},
      {"fewer announced than given", R"({"cordlistsz": 1, "cordlist": ["A.B.1.X", "C.D.2.Y"]})", nullptr,
       "A.B.1.X"},
      {"short paths", R"({"cordlistsz": 2, "cordlist": ["A", ""]})", nullptr, "A "},
      // A count that the list does not hold sizes nothing.
      {"the largest count, empty list", R"({"cordlistsz": 2147483647, "cordlist": []})",
       "json error cordlist not found", ""},
      {"a count beyond int", R"({"cordlistsz": 1e300, "cordlist": ["A.B.1.X"]})", "json error cordlist not found",
       ""},
      {"the largest count, an object", R"({"cordlistsz": 2147483647, "cordlist": {"a": "A.B.1.X"}})",
       "json error cordlist not found", ""},
      {"a negative count", R"({"cordlistsz": -2147483648, "cordlist": ["A.B.1.X"]})", nullptr, ""},
  };
  for (const Case &c : cases) {
    // Names the row in every failure message; without it a failed check in the loop would not tell
    // which body caused it.
    SCOPED_TRACE(c.what);
    // Starts with three points, more than any row yields, so the extraction has to replace what
    // the caller's vector held: the row that announces one point must end with A.B.1.X alone.
    std::vector<QNPointDef> points(3);
    VSStatus status;
    ExtractVSValuesRequest(status, c.body.c_str(), points);
    if (c.error) {
      EXPECT_FALSE(status.ok);
      EXPECT_EQ(status.text, c.error);
      continue;
    }
    // An EXPECT lets the loop go on, so one run reports all the rows that fail.
    EXPECT_TRUE(status.ok) << status.text;
    EXPECT_TRUE(status.text.empty());
    if (c.points)
      EXPECT_EQ(Joined(points), c.points);
    else
      EXPECT_EQ(points.size(), 1u);
  }
}

// Each error row has the members before the failing one in good order, so the error text shows at
// which member the reading stopped.
TEST(VSDataRequests, HistoryBodiesAreReadInTheirOrder) {
  // The tail shared by most bodies. Each successful row ends with it, which is why the points are
  // compared with one fixed path below.
  const std::string list = R"("cordlistsz": 1, "cordlist": ["Plant.COM1.1.T"])";
  struct Case {
    const char *what;
    std::string body;
    const char *error;
    int64_t start, end;
    int32_t samples;
  };
  // The times go through VSParseFileTime, so "  -12abc" gives -12 and "abc" gives 0 without an
  // error, and twenty nines are held at the end of the 64-bit range. The sample count is taken as
  // it comes: 0 and -5 both pass the extraction.
  const std::vector<Case> cases = {
      {"not JSON", "{startT", "json error ft not found", 0, 0, 0},
      {"start as a number", R"({"startT": 5, "endT": "6", "npoints": 1, )" + list + "}", "json error ft not found", 0, 0,
       0},
      {"no end", R"({"startT": "5", "npoints": 1, )" + list + "}", "json error ftend not found", 0, 0, 0},
      {"no sample count", R"({"startT": "5", "endT": "6", )" + list + "}", "json error npoints not found", 0, 0, 0},
      {"no size", R"({"startT": "5", "endT": "6", "npoints": 1})", "json error cordlistsz not found", 0, 0, 0},
      {"short list", R"({"startT": "5", "endT": "6", "npoints": 1, "cordlistsz": 2, "cordlist": ["A"]})",
       "json error cordlist not found", 0, 0, 0},
      {"the largest count", R"({"startT": "5", "endT": "6", "npoints": 1, "cordlistsz": 2147483647, "cordlist": []})",
       "json error cordlist not found", 0, 0, 0},
      {"texts read as numbers", R"({"STARTT": "  -12abc", "endt": "abc", "NPoints": 300, )" + list + "}", nullptr, -12,
       0, 300},
      {"full FILETIMEs", R"({"startT": "133500000000000000", "endT": "+133500036000000000", "npoints": 0, )" + list +
                             "}",
       nullptr, 133500000000000000, 133500036000000000, 0},
      {"held at the range's ends",
       R"({"startT": "-99999999999999999999", "endT": "99999999999999999999", "npoints": -5, )" + list + "}", nullptr,
       INT64_MIN, INT64_MAX, -5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VSHistRequest request;
    VSStatus status;
    ExtractVSHistRequest(status, c.body.c_str(), request);
    if (c.error) {
      EXPECT_FALSE(status.ok);
      EXPECT_EQ(status.text, c.error);
      continue;
    }
    // An ASSERT leaves the whole test at the first row wrongly refused, as the fields compared
    // below would not all have been read.
    ASSERT_TRUE(status.ok) << status.text;
    EXPECT_EQ(request.start, c.start);
    EXPECT_EQ(request.end, c.end);
    EXPECT_EQ(request.sampleCount, c.samples);
    EXPECT_EQ(Joined(request.points), "Plant.COM1.1.T");
  }
}

TEST(VSDataRequests, SetValueBodiesNeedAValueThenAPoint) {
  struct Case {
    const char *what;
    std::string body;
    const char *error;
    float value;
    const char *point;
  };
  // The rows keep only pointers into this string and tooLongRefused, so both must be named
  // variables declared before the table; the c_str() of a temporary would dangle. Rows beyond
  // double expect this text alone, because an infinite value is refused without a number behind
  // it.
  const std::string range = "Out of the range a point can hold";
  // 73 characters in all, which fits the text buffer: "cord" is read, and the refusal comes from
  // the point check, which repeats the text in full.
  const std::string tooLong = "Plant.COM1.1." + std::string(60, 'p');
  const std::string tooLongRefused = "Not a point: " + tooLong;
  // The bound is compared after the cast to float: -9.99999985e35 becomes the same float as -1e36
  // and is refused, while -9.9999990e35 stays just above it and passes. The refusals print the
  // number with %g, six significant digits, so that first value appears as -1e+36 and the lowest
  // float as -3.40282e+38.
  const std::vector<Case> cases = {
      {"not JSON", "v=1", "Not a valid request: the body is not JSON", 0, ""},
      {"empty", "", "Not a valid request: the body is empty", 0, ""},
      {"no point", R"({"v": 1})", "No point given", 0, ""},
      {"no value", R"({"cord": "A.B.1.X"})", "Not a valid request: no value \"v\"", 0, ""},
      {"point as a number", R"({"v": 1, "cord": 5})", "No point given", 0, ""},
      {"point too long", R"({"v": 1, "cord": ")" + kLongName + R"("})", "No point given", 0, ""},
      {"both, any case", R"({"V": 21.5, "Cord": "Plant.COM1.3.Setpoint"})", nullptr, 21.5f, "Plant.COM1.3.Setpoint"},
      // Only a number a float holds is written; anything else is refused
      // before it can reach a controller, in words.
      {"value as a text", R"({"v": "NaN", "cord": "A.B.1.X"})", "Not a number: NaN", 0, ""},
      {"value as a number text", R"({"v": "12", "cord": "A.B.1.X"})", "Not a number: 12", 0, ""},
      {"value true", R"({"v": true, "cord": "A.B.1.X"})", "Not a number", 0, ""},
      {"value beyond double", R"({"v": 1e400, "cord": "A.B.1.X"})", range.c_str(), 0, ""},
      {"value below double", R"({"v": -1e400, "cord": "A.B.1.X"})", range.c_str(), 0, ""},
      {"value beyond float", R"({"v": 1e39, "cord": "A.B.1.X"})", "Out of the range a point can hold: 1e+39", 0, ""},
      {"largest float", R"({"v": 3.4028234663852886e38, "cord": "A.B.1.X"})", nullptr, 3.4028234663852886e38f,
       "A.B.1.X"},
      // The bound of no value, and all below it, is no value.
      {"no-value marker", R"({"v": -1e37, "cord": "A.B.1.X"})", "Out of the range a point can hold: -1e+37", 0, ""},
      {"lowest float", R"({"v": -3.4028234663852886e38, "cord": "A.B.1.X"})",
       "Out of the range a point can hold: -3.40282e+38", 0, ""},
      {"between the marker and the bound", R"({"v": -9.9e36, "cord": "A.B.1.X"})",
       "Out of the range a point can hold: -9.9e+36", 0, ""},
      {"the bound", R"({"v": -1e36, "cord": "A.B.1.X"})", "Out of the range a point can hold: -1e+36", 0, ""},
      {"rounds to the bound", R"({"v": -9.99999985e35, "cord": "A.B.1.X"})",
       "Out of the range a point can hold: -1e+36", 0, ""},
      {"just above the bound", R"({"v": -9.9999990e35, "cord": "A.B.1.X"})", nullptr, -9.9999990e35f, "A.B.1.X"},
      // A point is exactly its four names.
      {"a further part", R"({"v": 1, "cord": "Plant.COM1.1.AV1.extra"})", "Not a point: Plant.COM1.1.AV1.extra", 0,
       ""},
      {"a device", R"({"v": 1, "cord": "Plant.COM1.1"})", "Not a point: Plant.COM1.1", 0, ""},
      {"nothing", R"({"v": 1, "cord": ""})", "Not a point: ", 0, ""},
      {"a name too long to keep", R"({"v": 1, "cord": ")" + tooLong + R"("})", tooLongRefused.c_str(), 0,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VSSetVRequest request;
    // Set to something other than the defaults, so that an extraction which reset these two fields
    // would be noticed.
    request.admin = 1;
    std::snprintf(request.pageName, sizeof request.pageName, "Boiler");
    VSStatus status;
    ExtractVSSetVRequest(status, c.body.c_str(), request);
    if (c.error) {
      EXPECT_FALSE(status.ok);
      EXPECT_EQ(status.text, c.error);
      continue;
    }
    ASSERT_TRUE(status.ok) << status.text;
    // An exact comparison works because the extractor casts the number to float once and does no
    // arithmetic on it.
    EXPECT_EQ(request.value, c.value);
    EXPECT_EQ(PathText(request.point), c.point);
    // The router's fields are its own.
    EXPECT_EQ(request.admin, 1);
    EXPECT_STREQ(request.pageName, "Boiler");
  }
}

TEST(VSDataRequests, FileTimeTexts) {
  // Digits must follow the sign directly, so "- 5" and "--5" give 0. At the limits,
  // 9223372036854775808 reaches INT64_MIN on the negative side: with a minus that is the result,
  // without one it has no positive counterpart and INT64_MAX is given.
  const std::vector<std::pair<const char *, int64_t>> cases = {
      {"0", 0},          {"  -12abc", -12}, {"abc", 0},  {"", 0},        {"\t+42", 42}, {"- 5", 0},
      {"--5", 0},        {"12 34", 12},     {"9223372036854775807", INT64_MAX},           {"9223372036854775808", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},  {"-9223372036854775809", INT64_MIN},
  };
  for (const auto &[text, value] : cases)
    EXPECT_EQ(VSParseFileTime(text), value) << '"' << text << '"';
  // Null stands outside the table, whose loop prints each text; it gives 0 like a text without
  // digits.
  EXPECT_EQ(VSParseFileTime(nullptr), 0);
}

} // namespace
