/*
 * Checks the path walk, the value conversions, the string buffers and the error texts of the JSON
 * getters with GoogleTest. Many checks preset the output before a call, so that a missing write,
 * or a write on failure, shows up. Two tests compare with a second reading instead of fixed
 * values: GetStrings against one GetString per index, and whole documents against the jq program,
 * whose answers are read back through the same interpreter.
 */
#include "base/JsonInterpreter.h"
#include "base/TestPeer.h"
#include "base/sTokens.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = std::unique_ptr<JsonInterpreter>;

// Tests rely on details of this text: "name" holds exactly ten characters, "big" and "small" lie
// outside the int range, "Dup" comes before "dup", and "b" is the first member of "a".
const char kDoc[] = R"({"a": {"b": [10, 20, 30]}, "name": "ten chars!", "flag": true, "off": false,
  "real": 2.7, "neg": -2.7, "text": "x", "nothing": null, "big": 1e12, "small": -1e12,
  "list": [{"id": 1}, {"id": 2, "Tag": "second"}], "dotted.key": 5, "Dup": 1, "dup": 2})";

TEST(JsonInterpreterTest, PathsIndexesAndCase) {
  Json json(CreateJsonInterpreter(kDoc));
  int32_t value = -1;
  const char *error = nullptr;
  EXPECT_TRUE(json->GetInteger("a.b.[1]", value, &error));
  EXPECT_EQ(value, 20);
  EXPECT_TRUE(json->GetInteger("A.B.[1]", value, &error));
  EXPECT_EQ(value, 20);
  EXPECT_TRUE(json->GetInteger("a.b.[x]", value, &error)) << "no digits select position 0";
  EXPECT_EQ(value, 10);
  EXPECT_TRUE(json->GetInteger("a.b.[2junk]", value, &error));
  EXPECT_EQ(value, 30);
  EXPECT_TRUE(json->GetInteger("list.[1].ID", value, &error));
  EXPECT_EQ(value, 2);
  // Position 0 of the object "a" is its member "b", and position 2 of that array is 30.
  EXPECT_TRUE(json->GetInteger("a.[0].[2]", value, &error)) << "positions count in objects too";
  EXPECT_EQ(value, 30);
  EXPECT_TRUE(json->GetInteger("\"dotted.key\"", value, &error)) << "quotes group a part with dots";
  EXPECT_EQ(value, 5);
  EXPECT_TRUE(json->GetInteger("dup", value, &error)) << "the first match wins";
  EXPECT_EQ(value, 1);
  // Empty parts between dots are dropped, which leaves a, b and [2].
  EXPECT_TRUE(json->GetInteger("a..b...[2]", value, &error));
  EXPECT_EQ(value, 30);

  value = -1;
  error = nullptr;
  // The huge index is held at INT_MAX and runs off the list, "name.x" tries to pass through a
  // string, and "[]" is taken as a member name. "a.b.[-1]" succeeds and sets value to 10, so it
  // has to stay last: a failing path after it would no longer find -1.
  for (const char *path : {"a.b.[3]", "a.b.[99999999999999]", "a.c", "name.x", "a.b.[1].x", "", ".", "[]",
                           "a.b.[]", "a.b.[-1]"}) {
    if (std::string(path) == "a.b.[-1]") {
      EXPECT_TRUE(json->GetInteger(path, value, &error)) << "'-' is no digit: position 0";
      continue;
    }
    EXPECT_FALSE(json->GetInteger(path, value, &error)) << path;
    EXPECT_STREQ(error, " GetInteger Error ") << path;
    EXPECT_EQ(value, -1) << "failures leave the output alone";
  }
  EXPECT_FALSE(json->GetInteger(nullptr, value, nullptr));
}

// Each row gives one item as the four getters see it. Only true and numbers yield anything but 0,
// and true does so for the bool and integer getters alone: "flag" reads as true, 1 and 0.0.
TEST(JsonInterpreterTest, ValuesOfEachKind) {
  Json json(CreateJsonInterpreter(kDoc));
  struct Row {
    const char *path;
    bool boolean;
    int32_t integer;
    double real;
  } rows[] = {
      {"flag", true, 1, 0.0},        {"off", false, 0, 0.0},         {"real", true, 2, 2.7},
      {"neg", true, -2, -2.7},       {"text", false, 0, 0.0},        {"nothing", false, 0, 0.0},
      {"big", true, INT_MAX, 1e12},  {"small", true, INT_MIN, -1e12}, {"a", false, 0, 0.0},
      {"a.b", false, 0, 0.0},
  };
  for (const Row &row : rows) {
    // The outputs start at values the row does not expect, so a getter that returns true without
    // writing is caught.
    bool b = !row.boolean;
    int32_t i = 7;
    double d = 7;
    float f = 7;
    const char *error = nullptr;
    EXPECT_TRUE(json->GetBool(row.path, b, &error)) << row.path;
    EXPECT_TRUE(json->GetInteger(row.path, i, &error)) << row.path;
    EXPECT_TRUE(json->GetFloat(row.path, d, &error)) << row.path;
    EXPECT_TRUE(json->GetFloat(row.path, f, &error)) << row.path;
    EXPECT_EQ(b, row.boolean) << row.path;
    EXPECT_EQ(i, row.integer) << row.path;
    EXPECT_EQ(d, row.real) << row.path;
    // The expected value is narrowed too, because 2.7 as a float differs from 2.7 as a double.
    EXPECT_EQ(f, static_cast<float>(row.real)) << row.path;
    EXPECT_EQ(error, nullptr) << "success leaves the error pointer alone";
  }
}

// GetNumber takes number items only, with their value as it stands.
TEST(JsonInterpreterTest, NumbersOnly) {
  Json json(CreateJsonInterpreter(R"({"n": -2.5, "big": 1e400, "t": "12", "b": true, "z": null, "o": {}})"));
  double value = 7;
  const char *error = nullptr;
  EXPECT_TRUE(json->GetNumber("N", value, &error));
  EXPECT_EQ(value, -2.5);
  // 1e400 is beyond the double range and is read as infinity, which GetNumber hands on unchanged.
  EXPECT_TRUE(json->GetNumber("big", value, &error));
  EXPECT_TRUE(std::isinf(value));
  for (const char *path : {"t", "b", "z", "o", "missing"}) {
    value = 7;
    EXPECT_FALSE(json->GetNumber(path, value, &error)) << path;
    EXPECT_STREQ(error, " GetNumber Error ");
    EXPECT_EQ(value, 7) << path;
  }
}

TEST(JsonInterpreterTest, StringsAndTheirBuffers) {
  Json json(CreateJsonInterpreter(kDoc));
  char buffer[16] = "unchanged";
  const char *error = nullptr;
  // Ten characters and the terminator need 11 bytes: size 10 fails without touching the buffer,
  // size 11 just fits.
  EXPECT_FALSE(json->GetString("name", buffer, 10, &error));
  EXPECT_STREQ(error, "buffer too small, requires 11 bytes");
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_TRUE(json->GetString("name", buffer, 11, &error));
  EXPECT_STREQ(buffer, "ten chars!");
  // A null buffer fails with the size needed, so a caller can ask for it this way.
  EXPECT_FALSE(json->GetString("name", nullptr, 0, &error));
  EXPECT_STREQ(error, "buffer too small, requires 11 bytes");
  for (const char *path : {"a.b.[0]", "flag", "nothing", "a", "missing"}) {
    EXPECT_FALSE(json->GetString(path, buffer, sizeof buffer, &error)) << path;
    EXPECT_STREQ(error, " GetString Error ");
  }
  bool b;
  float f;
  double d;
  EXPECT_FALSE(json->GetBool("missing", b, &error));
  EXPECT_STREQ(error, " GetBool Error ");
  EXPECT_FALSE(json->GetFloat("missing", f, &error));
  EXPECT_STREQ(error, " GetFloat Error ");
  EXPECT_FALSE(json->GetFloat("missing", d, &error));
  EXPECT_STREQ(error, " GetFloat Error ");
}

// GetStrings reads a list in one walk; it must answer as GetString of each
// "path.[i]" would, up to the first failure.
TEST(JsonInterpreterTest, StringListsAgreeWithGetStringOfEachIndex) {
  struct Case {
    const char *doc;
    const char *path;
    int32_t count;
    int32_t size;
  } cases[] = {
      {R"({"cordlist": ["A.B.1.P0", "A.B.1.P1", "x"]})", "cordlist", 3, 64},
      {R"({"CordList": ["A", "B"]})", "cordlist", 1, 64},
      {R"({"cordlist": ["A", "B"]})", "cordlist", 3, 64},           // fewer than asked
      {R"({"cordlist": ["A", 5, "C"]})", "cordlist", 3, 64},         // not a string
      {R"({"cordlist": ["A", "longer text"]})", "cordlist", 2, 6},   // too long
      {R"({"cordlist": {"a": "one", "b": "two"}})", "cordlist", 2, 64}, // members by position
      {R"({"cordlist": "text"})", "cordlist", 1, 64},
      {R"({"cordlist": []})", "cordlist", 0, 64},
      {R"({"cordlist": []})", "cordlist", -1, 64},
      {R"({"other": []})", "cordlist", 1, 64},
      {R"({"a": {"b": ["x", "y"]}})", "a.b", 2, 64},
      {"not json", "cordlist", 1, 64},
      // A count the text brings sizes nothing beyond what the list holds.
      {R"({"cordlist": []})", "cordlist", INT_MAX, 64},
      {R"({"cordlist": ["A"]})", "cordlist", INT_MAX, 64},
      {R"({"cordlist": {"a": "one"}})", "cordlist", INT_MAX, 64},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " count " + std::to_string(c.count));
    Json json(CreateJsonInterpreter(c.doc));
    std::vector<std::string> expected;
    std::string expectedError;
    bool expectedOk = true;
    // Stops at the first failure, which also ends the INT_MAX rows early: a list of one string
    // fails at index 1. With count 0 or -1 no call is made, so success and an empty list are
    // expected, and "stale" below must be gone.
    for (int32_t i = 0; i < c.count; ++i) {
      std::vector<char> buffer(static_cast<size_t>(c.size));
      const char *error = nullptr;
      const std::string path = std::string(c.path) + ".[" + std::to_string(i) + "]";
      if (!json->GetString(path.c_str(), buffer.data(), c.size, &error)) {
        expectedOk = false;
        expectedError = error;
        break;
      }
      expected.emplace_back(buffer.data());
    }
    std::vector<std::string> values{"stale"};
    const char *error = nullptr;
    EXPECT_EQ(json->GetStrings(c.path, c.count, c.size, values, &error), expectedOk);
    // After a failure only the error text is compared: at size 6, "longer text" needs 12 bytes in
    // both ways of reading.
    if (expectedOk)
      EXPECT_EQ(values, expected);
    else
      EXPECT_EQ(std::string(error ? error : ""), expectedError);
  }
}

TEST(JsonInterpreterTest, InvalidTextsFailEveryGetter) {
  // These texts break the syntax or go on after a complete value. In "{"a": 1} trailing" the
  // member could be read, yet the getters must still refuse it.
  for (const char *text : {"", "{", "{\"a\":1,}", "{\"a\": 1} trailing", "[1 2]", "nul", "\"unterminated"}) {
    Json json(CreateJsonInterpreter(text));
    const char *error = nullptr;
    int32_t i;
    bool b;
    float f;
    double d;
    char buffer[8];
    EXPECT_FALSE(json->GetInteger("a", i, &error)) << text;
    EXPECT_STREQ(error, "Parse error:: not valid json") << text;
    EXPECT_FALSE(json->GetBool("a", b, &error));
    EXPECT_FALSE(json->GetFloat("a", f, &error));
    EXPECT_FALSE(json->GetFloat("a", d, &error));
    EXPECT_FALSE(json->GetString("a", buffer, sizeof buffer, &error));
    EXPECT_STREQ(error, "Parse error:: not valid json");
  }
  Json none(CreateJsonInterpreter(nullptr));
  int32_t i;
  EXPECT_FALSE(none->GetInteger("a", i, nullptr));
  // A scalar document parses; no path leads into it.
  Json scalar(CreateJsonInterpreter(" 42 \n"));
  const char *error = nullptr;
  // The text is valid, so the error is the getter's own and not the parse error.
  EXPECT_FALSE(scalar->GetInteger("a", i, &error));
  EXPECT_STREQ(error, " GetInteger Error ");
}

// jq as the independent reader: every path that names members in their own
// letter case and indexes only arrays reads the same item in both.
std::string JqPath(const std::string &path) {
  // Splits as the interpreter does, so quotes and empty parts are treated alike. The path a.b.[0]
  // becomes ."a"."b"[0], and [0].u becomes .[0]."u".
  sTokens parts(path.c_str(), ".");
  std::string jq;
  for (int32_t i = 0; i < parts.Count(); ++i) {
    std::string part = parts.Token(i);
    if (part.size() > 2 && part.front() == '[' && part.back() == ']')
      jq += (jq.empty() ? "." : "") + part;
    else
      jq += ".\"" + part + "\"";
  }
  return jq;
}

TEST(JsonInterpreterTest, AgreesWithJq) {
  SKIP_WITHOUT_PEER(RunPeer("jq --version >/dev/null 2>&1"), "jq");
  struct Doc {
    std::string text;
    std::vector<std::string> paths;
  } docs[] = {
      {kDoc,
       {"a.b.[0]", "a.b.[2]", "a.b.[3]", "name", "flag", "off", "real", "neg", "big", "small", "list.[1].Tag",
        "list.[0].Tag", "list.[1].id", "nothing", "text.[0]", "a.b", "missing", "\"dotted.key\"", "list.[5].id"}},
      {R"([{"u": "caf\u00e9 \"quoted\" \\ back\nslash", "n": 0.1}, [[1.5e-7, -0, 123456789012]], "tail"])",
       {"[0].u", "[0].n", "[1].[0].[0]", "[1].[0].[1]", "[1].[0].[2]", "[2]", "[3]", "[1].[0].[9]"}},
      {R"({"deep": {"er": {"est": {"v": [true, false, {"w": "\t"}]}}}, "e": {}, "z": []})",
       {"deep.er.est.v.[0]", "deep.er.est.v.[1]", "deep.er.est.v.[2].w", "e", "z", "z.[0]", "e.x"}},
  };
  // The process id keeps runs at the same time from sharing one file.
  std::string file = testing::TempDir() + "jsonpeer." + std::to_string(getpid()) + ".json";
  for (const Doc &doc : docs) {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // jq opens the file.
    std::ofstream(file) << doc.text;
    std::string filter;
    // Each path gives one result, and the commas keep the results in the order of paths. The catch
    // turns a jq error into ["error"]; without it jq would stop there and later lines would be
    // missing. The filter stands in single quotes for the shell, so no path may hold one.
    for (const std::string &path : doc.paths)
      filter += (filter.empty() ? "" : ", ") + ("(try (" + JqPath(path) + " | [type, .]) catch [\"error\"])");
    auto output = RunPeer("jq -c '" + filter + "' " + file);
    ASSERT_TRUE(output) << filter;
    std::istringstream lines(*output);
    Json ours(CreateJsonInterpreter(doc.text.c_str()));
    for (const std::string &path : doc.paths) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << path;
      // A line such as ["number",20] is itself JSON: [0] is the jq type and [1] the value. An
      // error line has only [0].
      Json peer(CreateJsonInterpreter(line.c_str()));
      char type[16] = {};
      ASSERT_TRUE(peer->GetString("[0]", type, sizeof type, nullptr)) << line;
      std::string kind = type;
      char text[256];
      int32_t integer = 0, peerInteger = 0;
      double real = 0, peerReal = 0;
      bool found = ours->GetInteger(path.c_str(), integer, nullptr);
      bool isString = ours->GetString(path.c_str(), text, sizeof text, nullptr);
      if (kind == "error") {
        EXPECT_FALSE(found) << path;
      } else if (kind == "null") {
        // jq answers null both for a missing item and for a JSON null, so not found passes as well
        // as found with 0.
        EXPECT_TRUE(!found || integer == 0) << path;
        EXPECT_FALSE(isString) << path;
      } else if (kind == "string") {
        char expected[256];
        ASSERT_TRUE(peer->GetString("[1]", expected, sizeof expected, nullptr));
        EXPECT_TRUE(isString) << path;
        EXPECT_STREQ(text, expected) << path;
      } else {
        // Numbers, booleans, arrays and objects land here. Both sides go through the same getters,
        // so true compares as 1 and 0.0.
        EXPECT_TRUE(found) << path;
        EXPECT_FALSE(isString) << path;
        ASSERT_TRUE(peer->GetInteger("[1]", peerInteger, nullptr));
        ASSERT_TRUE(peer->GetFloat("[1]", peerReal, nullptr));
        EXPECT_TRUE(ours->GetFloat(path.c_str(), real, nullptr));
        EXPECT_EQ(integer, peerInteger) << path;
        EXPECT_EQ(real, peerReal) << path;
        if (kind == "number") {
          // Those getters share IntegerValue, so a number is also truncated and clamped here by
          // other means: -2.7 gives -2 and 1e12 gives INT_MAX.
          EXPECT_EQ(integer, static_cast<int32_t>(std::fmax(INT_MIN, std::fmin(INT_MAX, std::trunc(peerReal)))))
              << path;
        }
      }
    }
  }
  std::remove(file.c_str());
}

} // namespace
