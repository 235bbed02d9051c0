// The history recorder on the manual run-time clock: records, segments,
// trimming, the history views it hands out, scan requests and its holder.
#include "runtime/DevRT.h"
#include "runtime/ControllerRTLocal.h"
#include "runtime/HistRecorder.h"
#include "runtime/RTClock.h"
#include "runtime/RunTimeFactories.h"

#include "base/Blob.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "history/HistDataBlob.h"
#include "history/HistDataSource.h"
#include "history/HistDeviceCord.h"
#include "history/HistTime.h"
#include "history/HistValue.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/QNPointDefList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Keeps every log text the recorder posts.
class RecorderLog : public ApplicationMsgMgr {
public:
  RecorderLog() { previous_ = SetApplicationMsgMgr(this); }
  ~RecorderLog() { SetApplicationMsgMgr(previous_); }
  bool Accept(uint32_t kind, const char *) override { return kind >= kLogMsg && kind <= kLogErr; }
  void Post(LogRecord *record) override {
    std::lock_guard<std::mutex> hold(mutex_);
    texts_.push_back(record->text);
  }
  int Count(const std::string &part) {
    std::lock_guard<std::mutex> hold(mutex_);
    int n = 0;
    for (const std::string &t : texts_)
      n += t.find(part) != std::string::npos;
    return n;
  }

private:
  ApplicationMsgMgr *previous_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

std::unique_ptr<QNPointDefList> RecorderPoints(int count) {
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  for (int i = 0; i < count; ++i)
    list->Add(("C1.COM1.DEV1.AV" + std::to_string(i + 1)).c_str(), PointValueFormat{});
  return std::unique_ptr<QNPointDefList>(list.release());
}

HistDeviceCord DeviceKey(int address) {
  HistDeviceCord key;
  key.Set("C1", "COM1", address);
  return key;
}

// A device run time that counts the calls for its scan requesters and keeps
// them as a device does (a requester at most once); onAdd and onRemove run
// on every call (outside any lock of its own), before the count.
class CountingDevRT : public DevRT {
public:
  StatusResult AddScanRequest(ScanRequester requester) override {
    if (onAdd)
      onAdd();
    ++adds;
    std::lock_guard<std::mutex> hold(mutex_);
    if (std::find(requesters_.begin(), requesters_.end(), requester) == requesters_.end())
      requesters_.push_back(requester);
    return {};
  }
  StatusResult RemoveScanRequest(ScanRequester requester) override {
    if (onRemove)
      onRemove();
    ++removes;
    std::lock_guard<std::mutex> hold(mutex_);
    requesters_.erase(std::remove(requesters_.begin(), requesters_.end(), requester), requesters_.end());
    return {};
  }
  /// The requesters that keep the device scanned.
  size_t Requesters() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requesters_.size();
  }
  std::atomic<int> adds{0};
  std::atomic<int> removes{0};
  std::function<void()> onAdd;
  std::function<void()> onRemove;

private:
  std::mutex mutex_;
  std::vector<ScanRequester> requesters_;
};

// A stand-in that registers its file for its lifetime, as a device run time
// does: its destructor drops the file, and then its memory is gone. onCall
// runs on each of its scan-request calls from the start.
class RegisteredDevRT : public CountingDevRT {
public:
  RegisteredDevRT(HistRecorderRT &recorder, int address, const QNPointDefList &points,
                  const std::function<void()> &onCall = {})
      : recorder_(recorder), key_(DeviceKey(address)) {
    onAdd = onCall;
    onRemove = onCall;
    registration_ = recorder_.AddDevFile(this, key_, points, address);
  }
  ~RegisteredDevRT() override { recorder_.RemoveDevFile(key_, registration_); }

private:
  HistRecorderRT &recorder_;
  HistDeviceCord key_;
  uint64_t registration_ = 0;
};

// A recorder on a manual clock, its thread already waiting.
class RecorderTest : public ::testing::Test {
protected:
  RecorderTest() : clock(true, HistTime::kEmpty + int64_t{9497} * HistTime::kTicksPerDay) {
    recorder.reset(CreateHistRecorderRT());
    EXPECT_TRUE(clock.WaitForWaitsBegun(0));
  }
  ~RecorderTest() override { recorder.reset(); }

  /// One second of the recorder thread.
  void Tick() { ASSERT_TRUE(clock.Step(1000)); }

  /// A new recorder in place of the one before; true once its thread waits.
  bool NewRecorder() {
    const int64_t waits = clock.WaitsBegun();
    recorder.reset(CreateHistRecorderRT());
    return clock.WaitForWaitsBegun(waits);
  }

  std::vector<float> Values(int count, float v) { return std::vector<float>(static_cast<size_t>(count), v); }

  RefHolder<HistData> History(const HistDeviceCord &key, const NameList *names = nullptr,
                              HistTimeInterval *windowOut = nullptr) {
    HistTimeInterval window(HistTime(0), HistTime(INT64_MAX));
    RefHolder<Blob> blob(recorder->GetHistData(key, window, 1, names));
    if (windowOut)
      *windowOut = window;
    return RefHolder<HistData>(ReadHistDataBlob(blob));
  }

  /// A file without owner at address holding 420 records of 2000 points
  /// (24008 bytes each), all at the same instant: past the size limit, with
  /// a span of 0 that no cut can shorten. Recording is stopped afterwards.
  void FillPastTheLimitAtOneInstant(int address) {
    const auto points = RecorderPoints(2000);
    recorder->AddDevFile(nullptr, DeviceKey(address), *points, address);
    const std::vector<float> values = Values(2000, 1.0f);
    for (int r = 0; r < 420; ++r) {
      recorder->Start(1, 1);
      recorder->AddData(DeviceKey(address), values.data());
      recorder->Stop();
    }
  }

  RecorderLog log;
  ManualRTClock clock;
  std::unique_ptr<HistRecorderRT> recorder;
};

TEST_F(RecorderTest, RecordsAverageMinMaxWhenTheRateIsDue) {
  const auto points = RecorderPoints(2);
  recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  recorder->Start(10, 1);
  const float first[] = {1.0f, 10.0f}, second[] = {3.0f, -2.0f};
  recorder->AddData(DeviceKey(1), first);
  recorder->AddData(DeviceKey(1), second);
  for (int s = 0; s < 9; ++s) // 9000 ms: (9000 + 500) / 1000 < 10
    Tick();
  EXPECT_EQ(0, log.Count("Recording new data record"));
  Tick(); // 10000 ms
  EXPECT_EQ(1, log.Count("Recording new data record"));
  RefHolder<HistData> data = History(DeviceKey(1));
  ASSERT_EQ(1, data->TotalRecordCount());
  const HistValue a = data->RecordValue(0, 0, 0), b = data->RecordValue(0, 0, 1);
  EXPECT_FLOAT_EQ(2.0f, a.value);
  EXPECT_FLOAT_EQ(1.0f, a.min);
  EXPECT_FLOAT_EQ(3.0f, a.max);
  EXPECT_FLOAT_EQ(4.0f, b.value);
  EXPECT_FLOAT_EQ(-2.0f, b.min);
  EXPECT_FLOAT_EQ(10.0f, b.max);
}

// The values a point is held at: an ordinary one, an energy meter beyond
// what ten float additions keep exactly, 4e9, and values whose sums overflow
// a float.
const float kHeld[] = {20.5f, 12345678.0f, 4e9f, 1e38f, HistValue::kLargest};

/// The first record of data whose point 0 is not {c, c, c} or point 1 not
/// {other, other, other}, as a text; empty when all are, "no records" when
/// data has none.
std::string FirstNotHeld(const HistData &data, float c, float other) {
  if (data.TotalRecordCount() == 0)
    return "no records";
  for (int32_t seg = 0; seg < data.SegmentCount(); ++seg)
    for (int32_t rec = 0; rec < data.RecordCount(seg); ++rec)
      for (int32_t p = 0; p < data.PointCount(); ++p) {
        const HistValue v = data.RecordValue(seg, rec, p);
        const float want = p == 0 ? c : other;
        if (v.value != want || v.min != want || v.max != want) {
          char text[160];
          std::snprintf(text, sizeof text, "segment %d record %d point %d: {%.9g, %.9g, %.9g}", seg, rec, p,
                        static_cast<double>(v.value), static_cast<double>(v.min), static_cast<double>(v.max));
          return text;
        }
      }
  return {};
}

// Ten scans in each record's interval of a point held at one value: every
// spacing the history is asked for (the records, a few of them averaged, the
// coarser levels averaged) gives back the value itself.
TEST_F(RecorderTest, AHeldValueReadsBackAsItselfAtEverySpacing) {
  const auto points = RecorderPoints(2);
  for (float c : kHeld) {
    SCOPED_TRACE(testing::Message() << c);
    ASSERT_TRUE(NewRecorder());
    recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
    recorder->Start(0, 1);
    const float v[] = {c, 0.1f};
    for (int s = 0; s < 100; ++s) {
      for (int scan = 0; scan < 10; ++scan)
        recorder->AddData(DeviceKey(1), v);
      Tick();
    }
    for (int32_t dt : {1, 3, 30, 1000}) {
      HistTimeInterval window(HistTime(0), HistTime(INT64_MAX));
      RefHolder<Blob> blob(recorder->GetHistData(DeviceKey(1), window, dt, nullptr));
      RefHolder<HistData> data(ReadHistDataBlob(blob));
      EXPECT_EQ("", FirstNotHeld(*data, c, 0.1f)) << "at " << dt << " s";
    }
  }
}

// The samples of one interval average to their mean, rounded once, and keep
// the lowest and the highest of them.
TEST_F(RecorderTest, ARecordIsTheMeanOfItsIntervalWithItsExtremes) {
  const struct Case {
    const char *what;
    std::vector<float> samples;
  } cases[] = {
      {"1 to 10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"large, sum beyond a float", {1e38f, 3e38f, 1e38f, 3e38f, 1e38f, 3e38f}},
      {"one drop", {4e9f, 4e9f, 4e9f, 0, 4e9f, 4e9f, 4e9f, 4e9f}},
  };
  const auto points = RecorderPoints(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NewRecorder());
    recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
    recorder->Start(0, 1);
    double sum = 0;
    for (float sample : c.samples) {
      recorder->AddData(DeviceKey(1), &sample);
      sum += sample;
    }
    Tick();
    RefHolder<HistData> data = History(DeviceKey(1));
    ASSERT_EQ(1, data->TotalRecordCount());
    const HistValue v = data->RecordValue(0, 0, 0);
    EXPECT_EQ(static_cast<float>(sum / static_cast<double>(c.samples.size())), v.value);
    EXPECT_EQ(*std::min_element(c.samples.begin(), c.samples.end()), v.min);
    EXPECT_EQ(*std::max_element(c.samples.begin(), c.samples.end()), v.max);
  }
}

TEST_F(RecorderTest, RateZeroRecordsEveryTickAndSilentFilesAddNothing) {
  const auto points = RecorderPoints(1);
  recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  recorder->AddDevFile(nullptr, DeviceKey(2), *points, 2);
  recorder->Start(0, 1);
  for (int s = 0; s < 3; ++s) {
    const float v = static_cast<float>(s);
    recorder->AddData(DeviceKey(1), &v);
    Tick();
  }
  EXPECT_EQ(3, History(DeviceKey(1))->TotalRecordCount());
  EXPECT_EQ(1, History(DeviceKey(1))->SegmentCount()); // never closed: one segment
  EXPECT_TRUE(History(DeviceKey(2))->IsEmpty());
}

TEST_F(RecorderTest, CloseFileAndStopStartNewSegments) {
  const auto points = RecorderPoints(1);
  recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  recorder->Start(0, 1);
  const float v = 5.0f;
  recorder->AddData(DeviceKey(1), &v);
  Tick();
  recorder->CloseFile(DeviceKey(1));
  recorder->AddData(DeviceKey(1), &v);
  Tick();
  EXPECT_EQ(2, History(DeviceKey(1))->SegmentCount());
  recorder->AddData(DeviceKey(1), &v);
  recorder->Stop(); // writes the gathered sample at once
  EXPECT_EQ(0, recorder->IsRecording());
  EXPECT_EQ(3, History(DeviceKey(1))->TotalRecordCount());
  recorder->Start(0, 1);
  recorder->AddData(DeviceKey(1), &v);
  Tick();
  EXPECT_EQ(3, History(DeviceKey(1))->SegmentCount());
}

// Values handed in before a start belong to no record: a start begins each
// file's accumulation afresh, except a passive one that resumes a running
// recording, whose interval goes on.
TEST_F(RecorderTest, AStartBeginsTheAccumulationAfreshUnlessItResumesARecording) {
  struct Case {
    const char *what;
    bool recording; // before the start
    uint8_t passive;
    HistValue first;
  } cases[] = {
      {"active start while idle", false, 0, {42.0f, 42.0f, 42.0f}},
      {"passive start while idle", false, 1, {42.0f, 42.0f, 42.0f}},
      {"active start while recording", true, 0, {42.0f, 42.0f, 42.0f}},
      {"passive start while recording", true, 1, {23.5f, 5.0f, 42.0f}},
  };
  const auto points = RecorderPoints(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NewRecorder());
    recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
    if (c.recording)
      recorder->Start(10, 1);
    const float before = 5.0f, after = 42.0f;
    recorder->AddData(DeviceKey(1), &before);
    recorder->Start(1, c.passive);
    recorder->AddData(DeviceKey(1), &after);
    Tick();
    RefHolder<HistData> data = History(DeviceKey(1));
    ASSERT_EQ(1, data->TotalRecordCount());
    const HistValue first = data->RecordValue(0, 0, 0);
    EXPECT_FLOAT_EQ(c.first.value, first.value);
    EXPECT_FLOAT_EQ(c.first.min, first.min);
    EXPECT_FLOAT_EQ(c.first.max, first.max);
  }
}

TEST_F(RecorderTest, UnknownKeysChangeNothing) {
  const float v = 1.0f;
  recorder->AddData(DeviceKey(9), &v);
  recorder->CloseFile(DeviceKey(9));
  recorder->RemoveDevFile(DeviceKey(9), 1);
  EXPECT_EQ(0, recorder->GetDevFileAddress(DeviceKey(9)));
  std::unique_ptr<HistDeviceCordList> list(recorder->GetDeviceList());
  EXPECT_EQ(0, list->Count());
}

TEST_F(RecorderTest, AfterNineHoursTheSpanDropsToEightInOneStep) {
  const auto points = RecorderPoints(1);
  recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  recorder->Start(60, 1);
  const float v = 1.0f;
  HistTimeInterval span;
  int32_t bytes = 0;
  double longest = 0;
  for (int minute = 0; minute < 9 * 60 + 5; ++minute) {
    recorder->AddData(DeviceKey(1), &v);
    ASSERT_TRUE(clock.Step(60000)); // one wait of the thread ends per step at most
    recorder->GetRecordingInfo(span, bytes);
    if (!span.IsEmpty())
      longest = std::max(longest, span.Seconds());
  }
  EXPECT_LT(longest, 32400.0);
  EXPECT_GE(longest, 32400.0 - 60.0);
  EXPECT_EQ(1, log.Count("Trimming History Recording Time"));
  recorder->GetRecordingInfo(span, bytes);
  EXPECT_LE(span.Seconds(), 28800.0 + 5 * 60);
}

TEST_F(RecorderTest, TenDevicesAtRateOneStayBelowTheSizeLimit) {
  const auto points = RecorderPoints(256);
  for (int d = 1; d <= 10; ++d)
    recorder->AddDevFile(nullptr, DeviceKey(d), *points, d);
  recorder->Start(1, 1);
  const std::vector<float> values = Values(256, 2.5f);
  HistTimeInterval span;
  int32_t bytes = 0;
  int32_t largest = 0;
  for (int s = 0; s < 3600; ++s) {
    for (int d = 1; d <= 10; ++d)
      recorder->AddData(DeviceKey(d), values.data());
    Tick();
    recorder->GetRecordingInfo(span, bytes);
    ASSERT_LT(bytes, kHistRecorderMaxBytes) << "after tick " << s;
    largest = std::max(largest, bytes);
  }
  EXPECT_GT(largest, kHistRecorderMaxBytes * 8 / 10); // the limit was reached and cut
  EXPECT_EQ(1, recorder->IsRecording());
}

TEST_F(RecorderTest, ACutThatFreesNothingStopsRecordingAndListsTheFiles) {
  FillPastTheLimitAtOneInstant(1);
  recorder->Start(1, 1);
  Tick();
  EXPECT_EQ(0, recorder->IsRecording());
  EXPECT_EQ(1, log.Count("Failed to trim History Recording, Stopping Recording."));
  EXPECT_EQ(1, log.Count("Segments=420 Records=420"));
}

TEST_F(RecorderTest, GetHistDataSelectsNamesInTheAskedOrder) {
  const auto points = RecorderPoints(3);
  recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  recorder->Start(0, 1);
  const float v[] = {1.0f, 2.0f, 3.0f};
  for (int s = 0; s < 4; ++s) {
    recorder->AddData(DeviceKey(1), v);
    Tick();
  }
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add("C1.COM1.DEV1.AV3");
  names->Add("C1.COM1.DEV1.NONE");
  names->Add("C1.COM1.DEV1.AV1");
  HistTimeInterval window;
  RefHolder<HistData> data = History(DeviceKey(1), names.get(), &window);
  ASSERT_EQ(2, data->PointCount());
  EXPECT_STREQ("C1.COM1.DEV1.AV3", data->PointNames()->Name(0));
  EXPECT_STREQ("C1.COM1.DEV1.AV1", data->PointNames()->Name(1));
  EXPECT_FLOAT_EQ(3.0f, data->RecordValue(0, 0, 0).value);
  EXPECT_EQ(4, data->TotalRecordCount());
  EXPECT_EQ(data->TimeInterval().Start(), window.Start());
  EXPECT_EQ(data->TimeInterval().End(), window.End());
}

TEST_F(RecorderTest, GetHistDataOfAnUnknownDeviceIsAValidEmptyBlob) {
  HistTimeInterval window(HistTime(HistTime::kEmpty + 5), HistTime(HistTime::kEmpty + 9));
  RefHolder<Blob> blob(recorder->GetHistData(DeviceKey(7), window, 10, nullptr));
  ASSERT_TRUE(blob);
  EXPECT_EQ(kHistBlobEmptySize, blob->Size());
  RefHolder<HistData> data(ReadHistDataBlob(blob));
  EXPECT_TRUE(data->IsEmpty());
  EXPECT_EQ(HistTime::kEmpty + 5, window.Start().Ticks());
  EXPECT_EQ(HistTime::kEmpty + 9, window.End().Ticks());
  EXPECT_EQ(1, log.Count("does not exisis"));
}

TEST_F(RecorderTest, AHistoryTooLargeForOneBlobGivesNoBlob) {
  // A recorder that hands out blobs of at most 600 bytes: two records of
  // three points fit, more do not.
  recorder.reset();
  const int64_t begun = clock.WaitsBegun();
  recorder.reset(CreateHistRecorderRT(600));
  ASSERT_TRUE(clock.WaitForWaitsBegun(begun));
  const auto points = RecorderPoints(3);
  recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  recorder->Start(0, 1);
  const float v[] = {1.0f, 2.0f, 3.0f};
  auto record = [&] {
    recorder->AddData(DeviceKey(1), v);
    Tick();
  };
  record();
  record();
  EXPECT_EQ(2, History(DeviceKey(1))->TotalRecordCount());
  record();
  const HistTimeInterval asked(HistTime(HistTime::kEmpty + 5), HistTime(INT64_MAX));
  HistTimeInterval window = asked;
  EXPECT_EQ(nullptr, recorder->GetHistData(DeviceKey(1), window, 1, nullptr));
  EXPECT_EQ(asked.Start(), window.Start()) << "the window is left as asked";
  EXPECT_EQ(asked.End(), window.End());
  EXPECT_EQ(1, log.Count("is too large to send"));
  recorder->Stop();
}

// Whatever the order of starts, stops and registrations, every scan request
// the recorder makes it withdraws again, by a stop or when the registration
// ends; a passive start asks for none. "open" is what opening a project
// whose hosted controller records makes of the recorder: the run time's
// active start, the rate set while recording, and the project's passive
// start after it.
TEST_F(RecorderTest, EveryScanRequestMadeIsWithdrawnByAStopOrTheEndOfItsFile) {
  struct Step {
    char op;      // 'A' register, 'R' end the registration, 'a' active start,
                  // 'p' passive start, 's' stop, 'o' open
    size_t held;  // requesters the device has afterwards
  };
  struct Case {
    const char *what;
    std::vector<Step> steps;
    int calls; // adds and removes made, each
  };
  const Case cases[] = {
      {"open, then recording stopped", {{'A', 1}, {'o', 1}, {'s', 0}, {'R', 0}}, 2},
      {"open, then the device goes", {{'A', 1}, {'o', 1}, {'R', 0}}, 2},
      {"registered while passive, started actively", {{'p', 0}, {'A', 0}, {'a', 1}, {'p', 1}, {'s', 0}, {'R', 0}}, 1},
      {"passive throughout", {{'p', 0}, {'A', 0}, {'s', 0}, {'p', 0}, {'R', 0}}, 0},
      {"active starts again and again", {{'A', 1}, {'a', 1}, {'a', 1}, {'s', 0}, {'s', 0}, {'R', 0}}, 1},
  };
  const auto points = RecorderPoints(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NewRecorder());
    CountingDevRT owner;
    uint64_t registration = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      switch (c.steps[i].op) {
      case 'A': registration = recorder->AddDevFile(&owner, DeviceKey(1), *points, 1); break;
      case 'R': recorder->RemoveDevFile(DeviceKey(1), registration); break;
      case 'a': recorder->Start(10, 0); break;
      case 'p': recorder->Start(10, 1); break;
      case 's': recorder->Stop(); break;
      case 'o':
        recorder->Start(10, 0);
        recorder->Stop();
        recorder->Start(10, 0);
        recorder->Start(10, 1);
        break;
      }
      EXPECT_EQ(c.steps[i].held, owner.Requesters()) << "after step " << i << " '" << c.steps[i].op << "'";
    }
    EXPECT_EQ(c.calls, owner.adds.load());
    EXPECT_EQ(c.calls, owner.removes.load());
    EXPECT_EQ(0, recorder->GetPointCount());
  }
}

// A passive start asks less than an active recording and leaves it as it
// runs (the project starts the recorder passively when it opens another
// controller): a device registered afterwards is asked to scan, and records
// follow at the active rate.
TEST_F(RecorderTest, APassiveStartLeavesAnActiveRecordingAsItRuns) {
  const auto points = RecorderPoints(1);
  recorder->Start(1, 0);
  recorder->Start(10, 1);
  CountingDevRT owner;
  const uint64_t registration = recorder->AddDevFile(&owner, DeviceKey(1), *points, 1);
  EXPECT_EQ(1u, owner.Requesters()) << "asked to scan";
  const float v = 5.0f;
  recorder->AddData(DeviceKey(1), &v);
  Tick();
  EXPECT_EQ(1, History(DeviceKey(1))->TotalRecordCount()) << "recorded at the active rate";
  recorder->RemoveDevFile(DeviceKey(1), registration);
  EXPECT_EQ(0u, owner.Requesters());
}

// A device registered again under its key before its first registration
// ended (its run time made anew while the old one still lives): the old
// registration's end leaves the new file alone, and each owner's request
// is withdrawn.
TEST_F(RecorderTest, AReplacedRegistrationEndsWithoutTouchingItsSuccessor) {
  const auto points = RecorderPoints(2);
  CountingDevRT before, after;
  const uint64_t first = recorder->AddDevFile(&before, DeviceKey(1), *points, 1);
  EXPECT_EQ(1u, before.Requesters());
  const uint64_t second = recorder->AddDevFile(&after, DeviceKey(1), *points, 1);
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, before.Requesters());
  EXPECT_EQ(1u, after.Requesters());

  recorder->RemoveDevFile(DeviceKey(1), first);
  EXPECT_EQ(1, recorder->GetDevFileAddress(DeviceKey(1)));
  EXPECT_EQ(2, recorder->GetPointCount());
  EXPECT_EQ(1u, after.Requesters());
  recorder->Start(0, 0);
  const std::vector<float> v = Values(2, 4.0f);
  recorder->AddData(DeviceKey(1), v.data());
  Tick();
  EXPECT_EQ(1, History(DeviceKey(1))->TotalRecordCount());

  recorder->Stop();
  EXPECT_EQ(0u, after.Requesters());
  EXPECT_EQ(1, before.adds.load());
  recorder->RemoveDevFile(DeviceKey(1), second);
  EXPECT_EQ(0, recorder->GetDevFileAddress(DeviceKey(1)));
  EXPECT_EQ(0u, before.Requesters());
}

// While a controller's files are held (its reboot), a device of it whose
// registration ends and comes again keeps its records, the next values in a
// new segment; a registration that ends before its successor comes and one
// replaced while its owner still runs alike, and a point added holds no
// value in the records before. Another controller, and a release before the
// new registration give an empty history as ever.
TEST_F(RecorderTest, AHeldControllerKeepsItsHistoriesForTheNextRegistrations) {
  const struct Case {
    const char *what;
    const char *held; ///< null: nothing held
    int points;       ///< the new registration's
    bool releaseFirst;
    bool replaceFirst; ///< registered again before the old one ends
    bool kept;
  } cases[] = {
      {"held, same points", "C1", 2, false, false, true},
      {"held, replaced before its end", "C1", 2, false, true, true},
      {"held, a point more", "C1", 3, false, false, true},
      {"another controller held", "C2", 2, false, false, false},
      {"released before the new registration", "C1", 2, true, false, false},
      {"nothing held", nullptr, 2, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(NewRecorder());
    const auto before = RecorderPoints(2);
    const uint64_t first = recorder->AddDevFile(nullptr, DeviceKey(1), *before, 1);
    recorder->Start(0, 1);
    const std::vector<float> old = Values(2, 3.0f);
    for (int s = 0; s < 2; ++s) {
      recorder->AddData(DeviceKey(1), old.data());
      Tick();
    }
    ASSERT_EQ(2, History(DeviceKey(1))->TotalRecordCount());

    if (c.held)
      recorder->HoldFiles(c.held);
    const auto after = RecorderPoints(c.points);
    uint64_t second = 0;
    if (c.replaceFirst)
      second = recorder->AddDevFile(nullptr, DeviceKey(1), *after, 1);
    recorder->RemoveDevFile(DeviceKey(1), first);
    if (c.releaseFirst && c.held)
      recorder->ReleaseFiles(c.held);
    if (!c.replaceFirst)
      second = recorder->AddDevFile(nullptr, DeviceKey(1), *after, 1);
    if (!c.releaseFirst && c.held)
      recorder->ReleaseFiles(c.held);

    const std::vector<float> next = Values(c.points, 8.0f);
    recorder->AddData(DeviceKey(1), next.data());
    Tick();
    RefHolder<HistData> data = History(DeviceKey(1));
    ASSERT_TRUE(data);
    if (c.kept) {
      ASSERT_EQ(3, data->TotalRecordCount());
      EXPECT_EQ(2, data->SegmentCount()) << "the values after the reboot start a segment";
      EXPECT_FLOAT_EQ(3.0f, data->RecordValue(0, 0, 0).value);
      EXPECT_FLOAT_EQ(8.0f, data->RecordValue(1, 0, 0).value);
      EXPECT_EQ(c.points > 2 ? HistValue::kUnset : 3.0f, data->RecordValue(0, 0, c.points - 1).value);
      EXPECT_FLOAT_EQ(8.0f, data->RecordValue(1, 0, c.points - 1).value);
    } else {
      ASSERT_EQ(1, data->TotalRecordCount());
      EXPECT_FLOAT_EQ(8.0f, data->RecordValue(0, 0, 0).value);
    }
    recorder->Stop();
    recorder->RemoveDevFile(DeviceKey(1), second);
  }
}

// A device made anew with other points under a hold (a block added, one
// deleted, the blocks reordered) keeps the records of the points it still
// has, by name, in its new order; a new point holds no value before the
// change, and the log says what was kept. With no point left, the history
// starts again and the log says so.
TEST_F(RecorderTest, AHeldHistoryTakenUpUnderOtherPointsKeepsThePointsThatRemain) {
  const auto named = [](std::vector<const char *> names) {
    std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
    for (const char *name : names)
      list->Add(name, PointValueFormat{});
    return list;
  };
  const uint64_t first = recorder->AddDevFile(nullptr, DeviceKey(1), *named({"Temp", "Fan", "Valve"}), 1);
  recorder->Start(0, 1);
  const float before[] = {21.0f, 1.0f, 40.0f};
  for (int s = 0; s < 3; ++s) {
    recorder->AddData(DeviceKey(1), before);
    Tick();
  }

  recorder->HoldFiles("C1");
  recorder->RemoveDevFile(DeviceKey(1), first);
  const uint64_t second = recorder->AddDevFile(nullptr, DeviceKey(1), *named({"Valve", "Temp", "Damper"}), 1);
  recorder->ReleaseFiles("C1");
  EXPECT_EQ(1, log.Count("Kept Dev File(C1.COM1.1) 2 of 3 points, 1 new, 1 dropped Segments=1 Records=3"));
  const float after[] = {45.0f, 22.0f, 7.0f};
  recorder->AddData(DeviceKey(1), after);
  Tick();

  RefHolder<HistData> data = History(DeviceKey(1));
  ASSERT_TRUE(data);
  ASSERT_EQ(3, data->PointCount());
  EXPECT_STREQ("Damper", data->PointNames()->Name(2));
  ASSERT_EQ(2, data->SegmentCount());
  ASSERT_EQ(3, data->RecordCount(0));
  for (int32_t rec = 0; rec < 3; ++rec) {
    EXPECT_EQ(40.0f, data->RecordValue(0, rec, 0).value) << rec;
    EXPECT_EQ(21.0f, data->RecordValue(0, rec, 1).value) << rec;
    EXPECT_EQ(HistValue::kUnset, data->RecordValue(0, rec, 2).value) << rec;
  }
  EXPECT_EQ(45.0f, data->RecordValue(1, 0, 0).value);
  EXPECT_EQ(7.0f, data->RecordValue(1, 0, 2).value);

  recorder->HoldFiles("C1");
  recorder->RemoveDevFile(DeviceKey(1), second);
  const uint64_t third = recorder->AddDevFile(nullptr, DeviceKey(1), *named({"Other"}), 1);
  recorder->ReleaseFiles("C1");
  EXPECT_EQ(1, log.Count("Dev File(C1.COM1.1) history started again: none of its 3 points remains"));
  EXPECT_EQ(0, History(DeviceKey(1))->TotalRecordCount());
  recorder->Stop();
  recorder->RemoveDevFile(DeviceKey(1), third);
}

// Holds nest (a rebuild inside a reboot, two syncs at once): the first
// release leaves the histories kept for the hold still standing, the last
// drops what no registration took up.
TEST_F(RecorderTest, HoldsNestAndTheLastReleaseDropsWhatWasNotTakenUp) {
  const auto points = RecorderPoints(2);
  const uint64_t first = recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  const uint64_t other = recorder->AddDevFile(nullptr, DeviceKey(2), *points, 2);
  recorder->Start(0, 1);
  const std::vector<float> v = Values(2, 3.0f);
  recorder->AddData(DeviceKey(1), v.data());
  recorder->AddData(DeviceKey(2), v.data());
  Tick();

  recorder->HoldFiles("C1");
  recorder->HoldFiles("C1");
  recorder->RemoveDevFile(DeviceKey(1), first);
  recorder->RemoveDevFile(DeviceKey(2), other);
  recorder->ReleaseFiles("C1");
  const uint64_t second = recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  EXPECT_EQ(1, History(DeviceKey(1))->TotalRecordCount()) << "taken up under the hold still standing";
  recorder->ReleaseFiles("C1");
  const uint64_t late = recorder->AddDevFile(nullptr, DeviceKey(2), *points, 2);
  EXPECT_EQ(0, History(DeviceKey(2))->TotalRecordCount()) << "dropped by the last release";

  recorder->Stop();
  recorder->RemoveDevFile(DeviceKey(1), second);
  recorder->RemoveDevFile(DeviceKey(2), late);
}

// A registration moved to another key (its comm renamed) takes its history
// along: what was recorded is read under the new key, named after it, and
// the values that follow are recorded there; nothing is left under the old
// key. A move that would take another's key, or one of a registration that
// is not the current one or has an owner, changes nothing.
TEST_F(RecorderTest, AMovedRegistrationTakesItsHistoryToTheNewKey) {
  HistDeviceCord renamed;
  renamed.Set("C1", "Boiler", 1);
  const auto points = RecorderPoints(2);
  uint64_t first = recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  recorder->Start(0, 1);
  const std::vector<float> before = Values(2, 3.0f), after = Values(2, 8.0f);
  recorder->AddData(DeviceKey(1), before.data());
  Tick();

  // Refused: a stale registration, the key of another, an owner's file.
  EXPECT_FALSE(recorder->MoveDevFile(DeviceKey(1), renamed, first + 100));
  const uint64_t other = recorder->AddDevFile(nullptr, renamed, *points, 1);
  EXPECT_FALSE(recorder->MoveDevFile(DeviceKey(1), renamed, first));
  recorder->RemoveDevFile(renamed, other);
  {
    CountingDevRT owner;
    const uint64_t owned = recorder->AddDevFile(&owner, DeviceKey(2), *points, 2);
    EXPECT_FALSE(recorder->MoveDevFile(DeviceKey(2), renamed, owned));
    recorder->RemoveDevFile(DeviceKey(2), owned);
  }
  ASSERT_EQ(1, History(DeviceKey(1))->TotalRecordCount()) << "the refused moves changed nothing";

  ASSERT_TRUE(recorder->MoveDevFile(DeviceKey(1), renamed, first));
  EXPECT_EQ(0, recorder->GetDevFileAddress(DeviceKey(1)));
  EXPECT_EQ(1, recorder->GetDevFileAddress(renamed));
  recorder->AddData(DeviceKey(1), before.data()); // nothing is recorded under the old key
  recorder->AddData(renamed, after.data());
  Tick();
  RefHolder<HistData> data = History(renamed);
  ASSERT_TRUE(data);
  ASSERT_EQ(2, data->TotalRecordCount());
  EXPECT_FLOAT_EQ(3.0f, data->RecordValue(0, 0, 0).value);
  EXPECT_FLOAT_EQ(8.0f, data->RecordValue(0, 1, 0).value);
  ASSERT_NE(data->Device(), nullptr);
  EXPECT_STREQ(data->Device()->comm, "Boiler") << "the history is named after its device";
  EXPECT_EQ(0, History(DeviceKey(1))->TotalRecordCount());
  recorder->Stop();
  recorder->RemoveDevFile(renamed, first);
  EXPECT_EQ(0, recorder->GetDevFileAddress(renamed)) << "the registration ends under its new key";
}

TEST_F(RecorderTest, AnOwnerThatAddsDataFromAnotherThreadDoesNotDeadlock) {
  const auto points = RecorderPoints(1);
  CountingDevRT owner;
  owner.onAdd = [&] {
    std::thread other([&] {
      const float v = 1.0f;
      recorder->AddData(DeviceKey(1), &v);
    });
    other.join();
  };
  const uint64_t registration = recorder->AddDevFile(&owner, DeviceKey(1), *points, 1);
  recorder->Stop();
  recorder->Start(0, 0);
  Tick();
  EXPECT_EQ(2, owner.adds.load()); // at registration and at the start after the stop
  EXPECT_EQ(2, History(DeviceKey(1))->TotalRecordCount()); // one by the stop, one by the tick
  recorder->RemoveDevFile(DeviceKey(1), registration);
}

// A scan-request call collected for an owner that another thread destroys
// before the call is due is dropped with the owner's file: each collector
// calls the first owner, whose call destroys the second on another thread.
TEST_F(RecorderTest, CallsCollectedForAnOwnerDestroyedMeanwhileAreNotMade) {
  struct Case {
    const char *name;
    bool onRemove;
    std::function<void()> collect;
  };
  const Case cases[] = {
      {"active start", false, [this] { recorder->Start(1, 0); }},
      {"stop", true, [this] { recorder->Stop(); }},
      {"recorder thread stopping on a failed trim", true,
       [this] {
         FillPastTheLimitAtOneInstant(3);
         recorder->Start(1, 0);
         Tick();
         EXPECT_EQ(0, recorder->IsRecording());
       }},
  };
  const auto points = RecorderPoints(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(NewRecorder());
    auto first = std::make_unique<RegisteredDevRT>(*recorder, 1, *points);
    auto second = std::make_unique<RegisteredDevRT>(*recorder, 2, *points);
    // The files hold the requests of their registration: a stop has them to
    // withdraw, and a start has some to make only once they are withdrawn.
    if (!c.onRemove)
      recorder->Stop();
    bool destroyed = false;
    std::function<void()> destroySecond = [&] {
      if (destroyed)
        return;
      destroyed = true;
      std::thread([&] { second.reset(); }).join();
    };
    (c.onRemove ? first->onRemove : first->onAdd) = destroySecond;
    c.collect();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, second);
    first.reset();
  }
}

// Owners come and go on several threads while starts and stops call them;
// each owner is destroyed as soon as a call from the starting thread has
// begun: a call that has begun keeps the destruction waiting until it
// returns, and calls collected but not begun are not made.
TEST_F(RecorderTest, OwnersDestroyedWhileStartsAndStopsCallThemStayIntact) {
  const auto points = RecorderPoints(1);
  constexpr int kThreads = 4;
  constexpr int kRounds = 1000;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::thread::id self = std::this_thread::get_id();
      for (int r = 0; r < kRounds; ++r) {
        std::atomic<bool> called{false};
        auto owner = std::make_unique<RegisteredDevRT>(*recorder, 1 + t * kRounds + r, *points, [&called, self] {
          if (std::this_thread::get_id() != self)
            called = true;
          std::this_thread::yield();
        });
        while (!called.load())
          std::this_thread::yield();
        owner.reset();
      }
      --running;
    });
  int cycles = 0;
  while (running.load() > 0 || cycles < 10) {
    recorder->Start(0, 0);
    recorder->Stop();
    ++cycles;
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(0, recorder->GetPointCount());
}

TEST_F(RecorderTest, DeviceListAndCounts) {
  const auto points = RecorderPoints(4);
  recorder->AddDevFile(nullptr, DeviceKey(3), *points, 3);
  recorder->AddDevFile(nullptr, DeviceKey(1), *points, 1);
  EXPECT_EQ(3, recorder->GetDevFileAddress(DeviceKey(3)));
  EXPECT_EQ(8, recorder->GetPointCount());
  std::unique_ptr<HistDeviceCordList> list(recorder->GetDeviceList());
  ASSERT_EQ(2, list->Count());
  EXPECT_STREQ("1", list->Cord(0)->device);
  EXPECT_STREQ("3", list->Cord(1)->device);
  recorder->Start(0, 1);
  const std::vector<float> v = Values(4, 1.0f);
  recorder->AddData(DeviceKey(1), v.data());
  Tick();
  int32_t bytes = 0, largest = 0;
  recorder->GetBytesSince(0, bytes);
  recorder->GetMaxBytesSince(0, largest);
  EXPECT_EQ(4 * 12 + 8, bytes);
  EXPECT_EQ(bytes, largest);
}

// What the viewer's small graph, the History tab and the trends read from a
// hosted controller: a point held at one value reads back as that value, at
// the recorded spacing and averaged to a coarser one.
TEST(HistRecorderHolderTest, AHostedControllersHistoryOfAHeldValueReadsBackAsTheValue) {
  ManualRTClock clock(true, HistTime::kEmpty + int64_t{9497} * HistTime::kTicksPerDay);
  const ControllerRTFactories before = GetControllerRTFactories();
  InstallRunTimeFactories();
  HistDeviceCord key;
  key.Set("Ctl", "COM1", 1);
  const auto points = RecorderPoints(2);
  for (float c : kHeld) {
    SCOPED_TRACE(testing::Message() << c);
    const int64_t waits = clock.WaitsBegun();
    CreateHistRecorder();
    ASSERT_TRUE(clock.WaitForWaitsBegun(waits));
    {
      RefHolder<HistRecorderRT> recorder = GetHistRecorder();
      recorder->AddDevFile(nullptr, key, *points, 1);
      recorder->Start(0, 1);
      const float v[] = {c, 0.1f};
      for (int s = 0; s < 30; ++s) {
        for (int scan = 0; scan < 10; ++scan)
          recorder->AddData(key, v);
        ASSERT_TRUE(clock.Step(1000));
      }
    }
    RefHolder<ControllerDef> hosted = CreateControllerDef(kControllerHosted, false, "Ctl");
    RefHolder<ControllerRT> rt =
        CreateControllerRT(*hosted, [](const char *) { return RefHolder<ControllerRT>(); }, nullptr);
    ASSERT_TRUE(rt);
    RTHistDataSource source(rt.get());
    for (int32_t dt : {1, 30}) {
      const char *error = nullptr;
      std::unique_ptr<HistData> read(
          source.GetHistory(key, HistTime(0), HistTime(clock.UtcNow()), dt, nullptr, &error));
      ASSERT_TRUE(read) << error;
      EXPECT_EQ("", FirstNotHeld(*read, c, 0.1f)) << "at " << dt << " s";
    }
  }
  ReleaseHistRecorder();
  SetControllerRTFactories(before);
}

TEST(HistRecorderHolderTest, TheProjectsPassiveStartReachesTheHeldRecorder) {
  ManualRTClock clock(true, HistTime::kEmpty);
  const ControllerRTFactories before = GetControllerRTFactories();
  ControllerRTFactories other;
  other.ControllerRTBTESPFactory = [](const char *, const char *) -> ControllerRT * { return nullptr; };
  SetControllerRTFactories(other);
  InstallRunTimeFactories();
  EXPECT_TRUE(static_cast<bool>(GetControllerRTFactories().ControllerRTBTESPFactory)); // kept
  EXPECT_EQ(nullptr, GetControllerRTFactories().GetHistRecorder());
  CreateHistRecorder();
  HistRecorderRT *held = GetHistRecorder().get();
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(held, GetControllerRTFactories().GetHistRecorder());
  RefHolder<ControllerDef> hosted = CreateControllerDef(kControllerHosted, false, "Ctl");
  RefHolder<ControllerRT> made = CreateControllerRT(
      *hosted, [](const char *) { return RefHolder<ControllerRT>(); }, nullptr);
  EXPECT_NE(nullptr, dynamic_cast<ControllerRTLocal *>(made.get())); // the hosted run time
  EXPECT_EQ(1, held->IsRecording()); // the run time's ask started it ...
  CountingDevRT owner;
  const auto points = RecorderPoints(1);
  const uint64_t registration = held->AddDevFile(&owner, DeviceKey(1), *points, 1);
  EXPECT_EQ(0, owner.adds.load()); // ... was passive
  held->RemoveDevFile(DeviceKey(1), registration);
  CreateHistRecorder(); // replaces, the first one goes
  EXPECT_NE(nullptr, GetHistRecorder().get());
  made.reset();
  ReleaseHistRecorder();
  EXPECT_FALSE(GetHistRecorder());
  SetControllerRTFactories(before);
}

} // namespace
