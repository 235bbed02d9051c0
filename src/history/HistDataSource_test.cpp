/*
 * Checks how RTHistDataSource turns a history request into a run-time call, and the answer into a
 * history or an error text. ScriptedControllerRT plays the run time: a test sets its result and
 * blob, calls GetHistory on the fixture's source, then compares the recorded call with the
 * request. A blob set on it serves a single call and passes to the source, so it must be set again
 * before the next one.
 */
#include "history/HistDataSource.h"

#include "HistTestData_test.h"
#include "base/Blob.h"
#include "base/NameList.h"
#include "defs/Cord.h"
#include "history/HistDataBlob.h"
#include "project/ControllerRTDummy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A run time that answers GetHistData with a scripted result and blob and
/// keeps the arguments of each call.
class ScriptedControllerRT final : public ControllerRTDummy {
public:
  struct Call {
    int32_t level, address;
    std::string controller, comm;
    FILETIME from, to;
    int32_t dt;
    NameList *names;
  };

  StatusResult GetHistData(const Cord &device, FILETIME from, FILETIME to, int32_t dt, NameList *names,
                           Blob **out) override {
    calls.push_back({device.GetLevel(), device.GetDevAddr(), device.GetControllerName(), device.GetCommName(), from,
                     to, dt, names});
    *out = blob;
    // Ownership has gone to the caller, which deletes or reads the blob; keeping the pointer would
    // hand the same one out again.
    blob = nullptr;
    return result;
  }

  /// What the next GetHistData answers; the blob is handed over.
  StatusResult result{101001, ""};
  Blob *blob = nullptr;
  std::vector<Call> calls;
};

class RTSource : public ::testing::Test {
protected:
  HistDeviceCord Device(const char *address) {
    HistDeviceCord cord;
    cord.Set("Plant", "COM1", address);
    return cord;
  }
  ScriptedControllerRT rt;
  // Holds the address of rt, which is therefore declared first and destroyed last.
  RTHistDataSource source{&rt};
};

TEST_F(RTSource, AsksTheRunTimeForTheDeviceAndReadsTheBlob) {
  auto data = histtest::MakeHistory(2, {{0, 10, 60}});
  rt.blob = WriteHistDataBlob(*data);
  std::unique_ptr<NameList> names(CreateMutableNameList());
  const char *error = nullptr;
  std::unique_ptr<HistData> read(
      source.GetHistory(Device("12"), histtest::At(0), histtest::At(540), 60, names.get(), &error));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(histtest::AllRecords(*read), histtest::AllRecords(*data));
  ASSERT_EQ(rt.calls.size(), 1u);
  const auto &call = rt.calls[0];
  EXPECT_EQ(call.level, 3);
  EXPECT_EQ(call.controller, "Plant");
  EXPECT_EQ(call.comm, "COM1");
  EXPECT_EQ(call.address, 12);
  EXPECT_EQ(call.from, static_cast<FILETIME>(histtest::At(0).Ticks()));
  EXPECT_EQ(call.to, static_cast<FILETIME>(histtest::At(540).Ticks()));
  EXPECT_EQ(call.dt, 60);
  EXPECT_EQ(call.names, names.get());
}

TEST_F(RTSource, TheDeviceCordIsBuiltFromTheHistoryCoordinate) {
  const struct {
    const char *address;
    int32_t expected;
  } cases[] = {{"5", 5}, {"abc", 0}, {"", 0}, {" 7", 7}, {"12x", 12}, {"-3", -3}, {"99999999999", INT32_MAX}};
  for (const auto &c : cases) {
    rt.blob = nullptr;
    // A null names or error is accepted, and a null blob is enough here, as the test looks at the
    // recorded address.
    std::unique_ptr<HistData> read(source.GetHistory(Device(c.address), {}, {}, 1, nullptr, nullptr));
    EXPECT_EQ(rt.calls.back().address, c.expected) << c.address;
  }

  // Names fill their 48-byte fields: the Cord takes 47 characters of each.
  HistDeviceCord full;
  // Fills the field to its last byte, leaving no terminator. GetHistory terminates its own copy of
  // the coordinate first, which costs the 48th character.
  std::memset(full.controller, 'C', sizeof full.controller);
  std::memset(full.comm, 'M', sizeof full.comm);
  std::memcpy(full.device, "4", 2);
  std::unique_ptr<HistData> read(source.GetHistory(full, {}, {}, 1, nullptr, nullptr));
  EXPECT_EQ(rt.calls.back().controller, std::string(47, 'C'));
  EXPECT_EQ(rt.calls.back().comm, std::string(47, 'M'));
}

TEST_F(RTSource, AFailingRunTimeGivesNoneAndItsText) {
  rt.result = StatusResult(101003, "no connection");
  rt.blob = CreateBlobCopy("left", 4); // a run time that fails and still gives a blob loses nothing
  const char *error = nullptr;
  EXPECT_EQ(source.GetHistory(Device("5"), {}, {}, 1, nullptr, &error), nullptr);
  EXPECT_STREQ(error, "DevGetHistData error: no connection");
  // GetHistory sets *error to the source's ErrorText(), so the two must agree.
  EXPECT_STREQ(source.ErrorText(), "DevGetHistData error: no connection");

  // Success of the base convention is no success of a run time.
  rt.result = StatusResult(0, "Success");
  // GetHistory goes by IsOK, which is false for code 0, so even the text Success ends up in an
  // error.
  EXPECT_EQ(source.GetHistory(Device("5"), {}, {}, 1, nullptr, &error), nullptr);
  EXPECT_STREQ(error, "DevGetHistData error: Success");
}

TEST_F(RTSource, ABlobThatIsNoHistoryReadsEmpty) {
  const char *error = nullptr;
  rt.blob = CreateBlobCopy("not a history blob", 18);
  std::unique_ptr<HistData> junk(source.GetHistory(Device("5"), {}, {}, 1, nullptr, &error));
  ASSERT_NE(junk, nullptr);
  EXPECT_TRUE(junk->IsEmpty());
  // A blob that cannot be read counts as an empty history, not as a failure, so *error keeps its
  // value.
  EXPECT_EQ(error, nullptr);

  // A successful answer without a blob is read the same way.
  rt.blob = nullptr;
  std::unique_ptr<HistData> none(source.GetHistory(Device("5"), {}, {}, 1, nullptr, &error));
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->IsEmpty());
}

} // namespace
