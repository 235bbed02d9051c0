/*
 * Puts requests through a real data manager and its readers to the run times of a VSTestProject,
 * whose log both supplies the values and records the calls made for them. The project is opened
 * before the Site, and the log is seeded before the request that depends on it. Answers are turned
 * at once into plain vectors or text by Floats and Walk, because the manager reuses its one
 * response at the next call. Much is proved from the log and not from the answer: how points were
 * grouped, how many batches were sent, and that a refused request reached no controller.
 */
#include "webviewer/VSDataMgr.h"

#include "VSFixtures_test.h"
#include "base/MsgBase.h"
#include "history/HistFile.h"
#include "webviewer/VSDataRequests.h"
#include "webviewer/VSHistDataStreamer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using vstest::FakeVSFilesMgr;
using vstest::Point;
using vstest::VSTestProject;

// The float32 bits of kVSValueNotRead (-1e37f). Tests compare bits, so a value that is merely
// close to it does not pass.
constexpr uint32_t kNotReadBits = 0xFCF0BDC2;
// Times are FILETIMEs, counted in 100 ns ticks, so a second is 10,000,000 of them. kT0 is the
// start of the histories built below.
constexpr int64_t kSecond = 10000000, kT0 = 133500000000000000;

/// The manager with its readers over the open project and a fake files manager.
struct Site {
  // The manager owns neither the readers nor the files manager, so it must stay the last member:
  // it is built from the two above it and destroyed before them.
  std::unique_ptr<VSRTmgr> readers{CreateLocalVSRTMgr()};
  FakeVSFilesMgr files;
  std::unique_ptr<VSDataMgr> data{CreateVSDataMgr(readers.get(), &files)};
};

// Copies the floats out, so the result outlives the manager's next call. memcpy makes no demand on
// the alignment of the answer's bytes.
std::vector<float> Floats(VSDataRsp *rsp) {
  std::vector<float> out(static_cast<size_t>(rsp->Size()) / 4);
  // A failed answer has size 0 and null data, which memcpy must not be given.
  if (!out.empty())
    std::memcpy(out.data(), rsp->Data(), out.size() * 4);
  return out;
}

// Keeps order and repeats, since both decide how the manager groups a request.
std::vector<QNPointDef> Points(const std::vector<std::string> &texts) {
  std::vector<QNPointDef> points;
  for (const std::string &t : texts)
    points.push_back(Point(t.c_str()));
  return points;
}

// Turns the addresses a run time received back into text, so that a whole batch can be compared in
// one expectation.
std::vector<std::string> Keys(const std::vector<Cord> &cords) {
  std::vector<std::string> out;
  for (const Cord &c : cords)
    out.push_back(vstest::CordKey(c));
  return out;
}

// ------------------------------------------------------------------ values

TEST(VSDataMgrValues, PointsAreGroupedByControllerAndReadOnce) {
  // "A" and "a" are two controllers: names are told apart by case, and the points of one must not
  // land in the other's group.
  VSTestProject project({"A", "B", "a"});
  project.log.SetValue("A.C.1.X", 1);
  project.log.SetValue("A.C.1.Y", 2);
  project.log.SetValue("B.C.1.X", 3);
  project.log.SetValue("a.C.1.X", 4);
  Site site;
  // Seven places hold four distinct points of three controllers: B has X, A has X and Y, a has X.
  // The answer still has seven values, in request order.
  VSDataRsp *rsp = site.data->GetValues(
      Points({"B.C.1.X", "A.C.1.X", "A.C.1.Y", "A.C.1.X", "a.C.1.X", "B.C.1.X", "A.C.1.X"}));
  ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
  EXPECT_STREQ(rsp->ErrorText(), "Success");
  EXPECT_EQ(Floats(rsp), (std::vector<float>{3, 1, 2, 1, 4, 3, 1}));
  const auto calls = project.log.Calls("DevGetVs");
  // Each group is smaller than a batch, so there is one call per controller.
  ASSERT_EQ(calls.size(), 3u);
  // Groups in the order of their first point, each distinct point once.
  EXPECT_EQ(calls[0].controller, "B");
  EXPECT_EQ(Keys(calls[0].cords), (std::vector<std::string>{"B.C.1.X"}));
  EXPECT_EQ(calls[1].controller, "A");
  EXPECT_EQ(Keys(calls[1].cords), (std::vector<std::string>{"A.C.1.X", "A.C.1.Y"}));
  EXPECT_EQ(calls[2].controller, "a");
}

// Three places of one point must give three values from a single read, so the log has to show one
// call with one address.
TEST(VSDataMgrValues, ThePointReadOnceStandsAtEveryPlace) {
  VSTestProject project({"Plant"});
  project.log.SetValue("Plant.COM1.1.Tint", 21.5f);
  Site site;
  VSDataRsp *rsp = site.data->GetValues(Points({"Plant.COM1.1.Tint", "Plant.COM1.1.Tint", "Plant.COM1.1.Tint"}));
  ASSERT_TRUE(rsp->IsOK());
  EXPECT_EQ(Floats(rsp), (std::vector<float>{21.5f, 21.5f, 21.5f}));
  ASSERT_EQ(project.log.Calls("DevGetVs").size(), 1u);
  EXPECT_EQ(project.log.Calls("DevGetVs")[0].cords.size(), 1u);
}

// A shared list keeps its grouping while it comes again, but each call reads
// the values and the run times of the moment, and another list (or a plain
// one in between) is grouped anew.
TEST(VSDataMgrValues, ASharedListKeepsItsGroupingAndReadsTheRunTimesOfTheMoment) {
  VSTestProject project({"A", "B"});
  project.log.SetValue("A.C.1.X", 1);
  project.log.SetValue("B.C.1.X", 2);
  Site site;
  // One object is polled throughout, because the grouping is kept for the list object and not for
  // equal contents.
  const auto polled = std::make_shared<const std::vector<QNPointDef>>(Points({"A.C.1.X", "B.C.1.X", "A.C.1.X"}));
  // Uses EXPECT and not ASSERT, because gtest's fatal assertions return void and cannot stand in a
  // lambda that returns a value.
  auto read = [&](const std::shared_ptr<const std::vector<QNPointDef>> &points) {
    VSDataRsp *rsp = site.data->GetSharedValues(points);
    EXPECT_TRUE(rsp->IsOK()) << rsp->ErrorText();
    return Floats(rsp);
  };
  EXPECT_EQ(read(polled), (std::vector<float>{1, 2, 1}));
  project.log.SetValue("A.C.1.X", 3);
  EXPECT_EQ(read(polled), (std::vector<float>{3, 2, 3}));
  // Two polls of two controllers make four calls: only the grouping is kept, and the values are
  // read anew.
  EXPECT_EQ(project.log.Calls("DevGetVs").size(), 4u);

  // A run time goes and comes back; another project with the same names.
  theProjectMgr->DeleteController(theProjectMgr->FindController("B"));
  // The list's grouping still names B, but the lookup at this call no longer finds it. Only B's
  // place turns to not read, and A is answered as before.
  std::vector<float> values = read(polled);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(std::bit_cast<uint32_t>(values[1]), kNotReadBits);
  EXPECT_EQ(values[0], 3.0f);
  // A new controller object under the old name is picked up at the next poll, although the list
  // was grouped before it existed.
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "B"));
  EXPECT_EQ(read(polled), (std::vector<float>{3, 2, 3}));
  // Replaces the whole project, so whatever the manager keeps for the list must not lead to a
  // controller of the old one.
  theProjectMgr.reset(CreateProjectMgr());
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "A"));
  // Clears the log so that the call count below covers the next poll alone.
  project.log.ClearCalls();
  values = read(polled);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 3.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(values[1]), kNotReadBits);
  // B is not in the new project, so its group makes no call at all.
  ASSERT_EQ(project.log.Calls("DevGetVs").size(), 1u);
  EXPECT_EQ(project.log.Calls("DevGetVs")[0].controller, "A");
  theProjectMgr->AddController(CreateControllerDef(kControllerHosted, false, "B"));

  // Other lists between two reads of the same one.
  const auto other = std::make_shared<const std::vector<QNPointDef>>(Points({"B.C.1.X", "B.C.1.Y", "A.C.1.X"}));
  // B.C.1.Y was never given a value, and the fake run time answers 0 for it. That 0 is a value
  // read, unlike kVSValueNotRead.
  EXPECT_EQ(read(other), (std::vector<float>{2, 0, 3}));
  EXPECT_EQ(read(polled), (std::vector<float>{3, 2, 3}));
  // A plain list between two polls must not leave its own grouping behind for the shared one.
  ASSERT_TRUE(site.data->GetValues(Points({"B.C.1.X"}))->IsOK());
  EXPECT_EQ(read(polled), (std::vector<float>{3, 2, 3}));
  // More lists than are kept, polled in turn twice: each answered as its own.
  std::vector<std::shared_ptr<const std::vector<QNPointDef>>> lists;
  // Makes six lists of lengths 1 to 6 where four are kept. Each has its own length, so an answer
  // laid out by another list's grouping shows up as a wrong size.
  for (size_t n = 1; n <= kVSKeptValueLists + 2; ++n) {
    // The list of length n is n - 1 times B's point and then A's: n = 3 gives B, B, A and expects
    // 2, 2, 3. For n = 1 only A's point is left.
    std::vector<std::string> texts(n, "B.C.1.X");
    texts.back() = "A.C.1.X";
    lists.push_back(std::make_shared<const std::vector<QNPointDef>>(Points(texts)));
  }
  // In the second round each list returns after five others, more than are kept, so it must be
  // grouped again without taking over another's result.
  for (int round = 0; round < 2; ++round)
    for (size_t n = 1; n <= lists.size(); ++n) {
      std::vector<float> expected(n, 2.0f);
      expected.back() = 3.0f;
      EXPECT_EQ(read(lists[n - 1]), expected) << n;
    }
  EXPECT_EQ(read(polled), (std::vector<float>{3, 2, 3}));

  // No list, an empty one.
  VSDataRsp *rsp = site.data->GetSharedValues(nullptr);
  // A null list is an error answer like an empty one, with the same text as GetValues gives.
  EXPECT_FALSE(rsp->IsOK());
  EXPECT_STREQ(rsp->ErrorText(), "VSDataMgr_FloatDataMgr::GetData() points list empty");
  rsp = site.data->GetSharedValues(std::make_shared<const std::vector<QNPointDef>>());
  EXPECT_FALSE(rsp->IsOK());
  EXPECT_STREQ(rsp->ErrorText(), "VSDataMgr_FloatDataMgr::GetData() points list empty");
  // The two failed requests must not spoil what is kept for the polled list.
  EXPECT_EQ(read(polled), (std::vector<float>{3, 2, 3}));
}

// One controller's trouble stays within its own group. The request succeeds, and Good's points at
// both ends of the list keep their values.
TEST(VSDataMgrValues, AGroupThatCannotBeReadGetsTheNotReadValueAndTheOthersAreRead) {
  struct Case {
    const char *what;
    int groupPoints;            // distinct points of controller "Bad"
    bool inProject;             // "Bad" is a controller of the project
    int failingCall;            // its n-th DevGetVs fails (0: none)
    size_t badCalls;            // DevGetVs calls "Bad" receives
  };
  // A batch carries 10 points, so 512 points take 51 full batches and one of 2, which is 52 calls.
  // With 25 points the second batch fails and the third is not sent, hence 2 calls. A missing
  // controller and a group of 513 get no call.
  const Case cases[] = {
      {"not in the project", 3, false, 0, 0},
      {"513 distinct points", 513, true, 0, 0},
      {"512 distinct points are read", 512, true, 0, 52},
      {"its second batch fails", 25, true, 2, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VSTestProject project(c.inProject ? std::vector<std::string>{"Good", "Bad"} : std::vector<std::string>{"Good"});
    // Guarded because 0 means no failure only in this table. Passed to Fail, as the history test
    // below does, it makes a call fail.
    if (c.failingCall)
      project.log.Fail("Bad", "DevGetVs", c.failingCall, "link down");
    project.log.SetValue("Good.C.1.X", 7);
    std::vector<std::string> texts{"Good.C.1.X"};
    for (int i = 0; i < c.groupPoints; ++i) {
      texts.push_back("Bad.C.1.P" + std::to_string(i));
      // Gives Bad's points a real value, so that the 10 points its first batch did read would show
      // as 1 if they were left in a failed group.
      project.log.SetValue(texts.back(), 1.0f);
    }
    texts.push_back("Good.C.1.X");
    Site site;
    VSDataRsp *rsp = site.data->GetValues(Points(texts));
    ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
    const std::vector<float> values = Floats(rsp);
    ASSERT_EQ(values.size(), texts.size());
    EXPECT_EQ(values.front(), 7.0f);
    EXPECT_EQ(values.back(), 7.0f);
    // A group is read whole or not at all, so one flag decides what its points must hold.
    const bool read = c.groupPoints <= 512 && c.inProject && !c.failingCall;
    // Runs over Bad's points only, leaving out Good's at the first and last place.
    for (size_t k = 1; k + 1 < values.size(); ++k)
      if (read)
        ASSERT_EQ(values[k], 1.0f) << k;
      else
        ASSERT_EQ(std::bit_cast<uint32_t>(values[k]), kNotReadBits) << k;
    // Counts Bad's calls alone, as Good's own read is in the same log.
    size_t badCalls = 0;
    for (const auto &call : project.log.Calls("DevGetVs"))
      badCalls += call.controller == "Bad";
    EXPECT_EQ(badCalls, c.badCalls);
  }
}

// The points of one controller, each once, are answered from its group's
// read as they stand; a request after it that repeats a point or adds a
// controller is still answered point by point.
TEST(VSDataMgrValues, OneControllersDistinctPointsAreAnsweredAsRead) {
  struct Case {
    const char *what;
    int points;      // distinct points of "Ctl", each valued its index + 1
    int failingCall; // its n-th DevGetVs fails (0: none)
    bool read;
  };
  // 25 points go in batches of 10, 10 and 5. When the third fails, the 20 values already read must
  // not appear in the answer.
  const Case cases[] = {
      {"read", 25, 0, true},
      {"one point", 1, 0, true},
      {"its third batch fails", 25, 3, false},
      {"513 distinct points", 513, 0, false},
  };
  // Both entry points must give the same answers, so each case runs once with a new list and once
  // with a shared one.
  for (const Case &c : cases)
    for (bool shared : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (shared ? ", shared list" : ", new list"));
      VSTestProject project({"Ctl", "Other"});
      if (c.failingCall)
        project.log.Fail("Ctl", "DevGetVs", c.failingCall, "link down");
      std::vector<std::string> texts;
      for (int i = 0; i < c.points; ++i) {
        texts.push_back("Ctl.C.1.P" + std::to_string(i));
        // Each point is valued by its place plus one, so a value that lands at the wrong place is
        // noticed.
        project.log.SetValue(texts.back(), static_cast<float>(i + 1));
      }
      project.log.SetValue("Other.C.1.X", -5);
      Site site;
      auto points = std::make_shared<const std::vector<QNPointDef>>(Points(texts));
      VSDataRsp *rsp = shared ? site.data->GetSharedValues(points) : site.data->GetValues(*points);
      ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
      std::vector<float> values = Floats(rsp);
      ASSERT_EQ(values.size(), texts.size());
      for (size_t k = 0; k < values.size(); ++k)
        if (c.read)
          ASSERT_EQ(values[k], static_cast<float>(k + 1)) << k;
        else
          ASSERT_EQ(std::bit_cast<uint32_t>(values[k]), kNotReadBits) << k;
      // What follows checks how a successful read is succeeded by a mixed one, so the failing
      // cases end here.
      if (!c.read)
        continue;
      // The next request repeats the first point after another controller's.
      std::vector<std::string> more = texts;
      more.push_back("Other.C.1.X");
      more.push_back(texts.front());
      // Makes a new list object, because a list that was handed over as shared must not change.
      points = std::make_shared<const std::vector<QNPointDef>>(Points(more));
      rsp = shared ? site.data->GetSharedValues(points) : site.data->GetValues(*points);
      ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
      values = Floats(rsp);
      ASSERT_EQ(values.size(), more.size());
      // With 25 points the new list has 27 places: place 25 is Other's -5, place 26 repeats the
      // first point's 1, and place 24 still holds 25.
      EXPECT_EQ(values[values.size() - 2], -5.0f);
      EXPECT_EQ(values.back(), 1.0f);
      EXPECT_EQ(values[texts.size() - 1], static_cast<float>(texts.size()));
    }
}

TEST(VSDataMgrValues, RequestsWithoutPointsOrBeyondCapacityFail) {
  VSTestProject project({"Plant", "Boiler", "Tank"});
  Site site;
  // An empty request is a failure and not an empty answer: it has an error text, null data and
  // size 0.
  VSDataRsp *rsp = site.data->GetValues({});
  EXPECT_FALSE(rsp->IsOK());
  EXPECT_STREQ(rsp->ErrorText(), "VSDataMgr_FloatDataMgr::GetData() points list empty");
  EXPECT_EQ(rsp->Data(), nullptr);
  EXPECT_EQ(rsp->Size(), 0);

  std::vector<std::string> texts;
  // Spreads the points as 500, 500 and 25, so each controller stays below its own limit of 512 and
  // only the limit of the whole request can refuse the list.
  for (int i = 0; i < 1025; ++i)
    texts.push_back(std::string(i < 500 ? "Plant" : i < 1000 ? "Boiler" : "Tank") + ".COM1.1.P" + std::to_string(i % 500));
  rsp = site.data->GetValues(Points(texts));
  EXPECT_FALSE(rsp->IsOK());
  EXPECT_STREQ(rsp->ErrorText(), "VSDataMgr_FloatDataMgr::GetData() Request for 1025 points exceeds capacity(1024)");
  // The count is checked before any reading, so no controller is troubled by a request that is
  // refused.
  EXPECT_TRUE(project.log.Calls().empty());

  // Drops one point to reach the limit exactly. 1024 floats are 4096 bytes, and Tank's remaining
  // 24 points need 3 batches.
  texts.pop_back();
  rsp = site.data->GetValues(Points(texts));
  ASSERT_TRUE(rsp->IsOK());
  EXPECT_EQ(rsp->Size(), 4096);
  EXPECT_EQ(project.log.Calls("DevGetVs").size(), 103u); // 50 + 50 + 3 batches
}

// Starts from the request's JSON, so it covers both the parsing of addresses and their way to the
// run time.
TEST(VSDataMgrValues, DeviceAddressesThroughWholeRequests) {
  VSTestProject project({"Plant"});
  Site site;
  std::vector<QNPointDef> points;
  VSStatus status;
  ExtractVSValuesRequest(status,
                         R"({"cordlistsz": 3, "cordlist": ["Plant.COM1.12.T", "Plant.COM1.+7x.T", "Plant.COM1.abc.T"]})",
                         points);
  ASSERT_TRUE(status.ok);
  ASSERT_TRUE(site.data->GetValues(points)->IsOK());
  const auto calls = project.log.Calls("DevGetVs");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].cords.size(), 3u);
  // The device address is read as its leading number: "12" gives 12, "+7x" gives 7 and "abc",
  // which has none, gives 0. None of them fails the request.
  EXPECT_EQ(calls[0].cords[0].GetDevAddr(), 12);
  EXPECT_EQ(calls[0].cords[1].GetDevAddr(), 7);
  EXPECT_EQ(calls[0].cords[2].GetDevAddr(), 0);
  // A point named by a request has four parts and so level 4. Its block index and second stamp
  // arrive as -1.
  for (const Cord &cord : calls[0].cords) {
    EXPECT_EQ(cord.GetLevel(), 4);
    EXPECT_EQ(cord.GetBlockIndex(), -1);
    EXPECT_EQ(cord.DeviceStamps().Second(), -1);
  }
}

TEST(VSDataMgrValues, TheResponseIsTheManagersOwnAndHoldsUntilTheNextCall) {
  VSTestProject project({"Plant"});
  project.log.SetValue("Plant.C.1.X", 5);
  Site site;
  VSDataRsp *first = site.data->GetValues(Points({"Plant.C.1.X"}));
  // Must be used before the next call, since the bytes belong to the manager.
  const uint8_t *data = first->Data();
  float value = 0;
  std::memcpy(&value, data, 4);
  EXPECT_EQ(value, 5.0f);
  // The second call returns the same object, so the pointer from the first call now reports the
  // second call's failure. A caller must finish with one answer before asking for the next.
  VSDataRsp *second = site.data->GetValues({});
  EXPECT_EQ(second, first);
  EXPECT_FALSE(first->IsOK());
}

// ----------------------------------------------------------------- history

/// A recorded history of the device: names, then segments of the given
/// record counts, a minute apart, an hour between segments. Point p's value
/// in record r of segment s is 100 s + 10 p + r, min one less, max one more.
std::shared_ptr<HistData> History(const std::vector<std::string> &names, const std::vector<int> &segments) {
  // The names' order here fixes the order of the values in each record added below.
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  for (const std::string &name : names)
    list->Add(name.c_str(), PointValueFormat{});
  HistDeviceCord cord;
  cord.Set("Plant", "COM1", 1);
  std::shared_ptr<HistFile> history(CreateHistDataRAM(cord, *list));
  int64_t t = kT0;
  for (size_t s = 0; s < segments.size(); ++s) {
    for (int r = 0; r < segments[s]; ++r) {
      std::vector<HistValue> values;
      for (size_t p = 0; p < names.size(); ++p) {
        // For example, point 1 in record 1 of segment 1 is 100 + 10 + 1 = 111, with min 110 and
        // max 112.
        const float v = 100.0f * s + 10.0f * p + r;
        values.push_back({v, v - 1, v + 1});
      }
      history->AddRecord(HistTime(t), values.data());
      // Also advances after a segment's last record, so the next segment begins 61 minutes after
      // that record and not 60.
      t += 60 * kSecond;
    }
    history->EndSegment();
    t += 3600 * kSecond;
  }
  return history;
}

/// The answer as the router's reader walks it: "P | S:R,R | ..." with the
/// first record of each point as "t v/min/max".
std::string Walk(VSDataRsp *rsp) {
  // Reads straight from the manager's buffer, so the text must be built before the manager's next
  // call.
  std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(rsp->Data(), rsp->Size()));
  std::string out = std::to_string(r->PointCount());
  for (int32_t p = 0; p < r->PointCount(); ++p) {
    out += " |";
    for (int32_t s = 0; s < r->SegmentCount(p); ++s) {
      out += " " + std::to_string(r->RecordCount(p, s));
      int64_t t;
      float v, lo, hi;
      // Only the first segment's first record is printed. Its time is in seconds after kT0 and its
      // values are cut to whole numbers, so 10/9/11 is value, min and max.
      if (s == 0 && r->GetRecord(p, s, 0, t, v, lo, hi))
        out += "@" + std::to_string((t - kT0) / kSecond) + ":" + std::to_string(static_cast<int>(v)) + "/" +
               std::to_string(static_cast<int>(lo)) + "/" + std::to_string(static_cast<int>(hi));
    }
  }
  return out;
}

TEST(VSDataMgrHist, OneReadPerDistinctPointAndAPointTheHistoryLacksHasNoSegments) {
  VSTestProject project({"Plant"});
  project.log.SetHistory("Plant.COM1.1", History({"Fan", "Tint"}, {3, 2}));
  Site site;
  // Four places hold three distinct points. Tint is read once and its segments are laid out at
  // both of its places.
  VSDataRsp *rsp = site.data->GetHist(
      Points({"Plant.COM1.1.Tint", "Plant.COM1.1.Missing", "Plant.COM1.1.Tint", "Plant.COM1.1.Fan"}), kT0,
      kT0 + 86400 * kSecond, 1440);
  ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
  // Tint is the second name, so its first record is 10/9/11, and Fan's is 0/-1/1. Both have
  // segments of 3 and 2 records, while Missing keeps its place with none.
  EXPECT_EQ(Walk(rsp), "4 | 3@0:10/9/11 2 | | 3@0:10/9/11 2 | 3@0:0/-1/1 2");
  const auto calls = project.log.Calls("GetHistData");
  // Reads go in the order of first appearance. Missing is asked for too, since only the answer
  // shows that the history lacks it.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].names, std::vector<std::string>{"Tint"});
  EXPECT_EQ(calls[1].names, std::vector<std::string>{"Missing"});
  EXPECT_EQ(calls[2].names, std::vector<std::string>{"Fan"});
  for (const auto &call : calls) {
    // The sample interval in seconds: 86,400 s over 1440 samples is 60. The read is addressed to
    // the device (level 3), with the point given by name.
    EXPECT_EQ(call.dt, 60);
    EXPECT_EQ(call.cords[0].GetLevel(), 3);
  }

  // The second segment's records, through the reader.
  std::unique_ptr<VSHistDataReader> r(CreateVSHistDataReader(rsp->Data(), rsp->Size()));
  int64_t t = 0;
  float v = 0, lo = 0, hi = 0;
  ASSERT_TRUE(r->GetRecord(0, 1, 1, t, v, lo, hi));
  // Segment 0 takes 3 minutes, then comes the hour's gap, and record 1 is one minute into segment
  // 1: 3840 s after kT0.
  EXPECT_EQ(t, kT0 + (3 * 60 + 3600 + 60) * kSecond);
  EXPECT_EQ(v, 111.0f);
  EXPECT_EQ(lo, 110.0f);
  EXPECT_EQ(hi, 112.0f);
}

TEST(VSDataMgrHist, AMissingOrInvalidBlobReadsAsEmptyHistory) {
  VSTestProject project({"Plant"});
  // COM2.1 answers 300 bytes that are no history, while COM1.1 has none set. Both come out as
  // points without segments and not as errors, which sets them apart from a read that fails.
  project.log.SetHistoryBytes("Plant.COM2.1", std::string(300, '\x5A'));
  Site site;
  VSDataRsp *rsp = site.data->GetHist(Points({"Plant.COM1.1.Tint", "Plant.COM2.1.Tint"}), kT0, kT0, 0);
  ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
  EXPECT_EQ(Walk(rsp), "2 | |");
}

TEST(VSDataMgrHist, AnUnknownControllerOrAFailingReadFailsTheRequest) {
  VSTestProject project({"Plant", "Boiler"});
  // The percent sign in the text checks that a controller's error is passed on as it is and not
  // used as a format.
  project.log.Fail("Boiler", "GetHistData", 0, "DevGetHistData error: 100% lost");
  Site site;
  // The first point is fine, yet the whole request fails. Unlike values, history has no partial
  // answer.
  VSDataRsp *rsp = site.data->GetHist(Points({"Plant.COM1.1.Tint", "Ghost.COM1.1.Tint"}), kT0, kT0, 0);
  EXPECT_FALSE(rsp->IsOK());
  EXPECT_STREQ(rsp->ErrorText(), "Error(Controller name not found) getting values for Ghost");
  EXPECT_EQ(rsp->Data(), nullptr);

  rsp = site.data->GetHist(Points({"Plant.COM1.1.Tint", "Boiler.COM1.1.Tint"}), kT0, kT0, 0);
  EXPECT_FALSE(rsp->IsOK());
  EXPECT_STREQ(rsp->ErrorText(), "DevGetHistData error: 100% lost");

  rsp = site.data->GetHist({}, kT0, kT0, 0);
  EXPECT_FALSE(rsp->IsOK());
  EXPECT_STREQ(rsp->ErrorText(), "GetHist() points list empty");
}

TEST(VSDataMgrHist, APointCountWhoseOffsetTableCannotFitIsRefused) {
  VSTestProject project({"Plant"});
  Site site;
  // One point repeated passes the limit, which shows that places are counted and not distinct
  // points.
  std::vector<QNPointDef> points(static_cast<size_t>(kVSHistMaxPoints) + 1, Point("Plant.COM1.1.Tint"));
  VSDataRsp *rsp = site.data->GetHist(points, kT0, kT0, 0);
  EXPECT_FALSE(rsp->IsOK());
  // The numbers fit the 500,000-byte buffer: 8 bytes and 4 for each of 124,998 points fill it
  // exactly.
  EXPECT_STREQ(rsp->ErrorText(), "GetHist() Request for 124999 points exceeds capacity(124998)");
  EXPECT_TRUE(project.log.Calls().empty());
}

TEST(VSDataMgrHist, AnAnswerTooLargeForTheBufferHasNoSegmentsAndIsStillAnAnswer) {
  // Set up before the request so that it catches the warning given while the answer is built.
  vstest::StreamerWarnings warnings;
  VSTestProject project({"Plant"});
  // 26,000 records of 20 bytes pass the 500,000-byte buffer.
  project.log.SetHistory("Plant.COM1.1", History({"Tint"}, {13000, 13000}));
  Site site;
  // The second device has little to do with the overflow, but its point shares the buffer and so
  // loses its segments too.
  VSDataRsp *rsp = site.data->GetHist(Points({"Plant.COM1.1.Tint", "Plant.COM1.2.Tint"}), kT0, kT0, 0);
  ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
  EXPECT_EQ(Walk(rsp), "2 | |");
  // 16 bytes remain for 2 points, so the answer is cut to its offsets and can still be walked.
  EXPECT_EQ(rsp->Size(), 16);
  ASSERT_EQ(warnings.texts.size(), 1u);
  EXPECT_NE(warnings.texts[0].find("all 2 points"), std::string::npos);

  // The next request gets a buffer of its own.
  project.log.SetHistory("Plant.COM1.1", History({"Tint"}, {2}));
  // An overflow must not carry over: the same manager answers a small history in full right after
  // it.
  rsp = site.data->GetHist(Points({"Plant.COM1.1.Tint"}), kT0, kT0, 0);
  EXPECT_EQ(Walk(rsp), "1 | 2@0:0/-1/1");
}

// --------------------------------------------------------------- set value

TEST(VSDataMgrSetValue, WritesAreCheckedAgainstThePagesWritablePoints) {
  struct Case {
    const char *what;
    const char *point;
    uint8_t admin;
    const char *error; // null: written
  };
  // The order matters, as the failure set below counts the writes that reach Plant. Those are the
  // first, third and fifth cases: the second is stopped by the page check and the fourth finds no
  // controller.
  const Case cases[] = {
      {"writable", "Plant.COM1.3.Setpoint", 0, nullptr},
      {"not writable", "Plant.COM1.3.Fan", 0, "Read-Only error"},
      {"not writable, from the administrator", "Plant.COM1.3.Fan", 1, nullptr},
      {"writable but the controller is unknown", "Ghost.COM1.3.Setpoint", 0, "Controller name not found"},
      {"refused by the run time", "Plant.COM1.9.Setpoint", 0, "Device(%d) not found"},
  };
  VSTestProject project({"Plant"});
  // The third write that reaches the run time is the fifth case's.
  project.log.Fail("Plant", "DevSetV", 3, "Device(%d) not found");
  Site site;
  // Ghost's point is allowed on the page as well, so its error can only come from the controller
  // lookup. Plant.COM1.3.Fan is left out to be the read-only one.
  site.files.AllowWrite("Boiler", "Plant.COM1.3.Setpoint");
  site.files.AllowWrite("Boiler", "Ghost.COM1.3.Setpoint");
  site.files.AllowWrite("Boiler", "Plant.COM1.9.Setpoint");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    VSDataRsp *rsp = site.data->SetValue(Point(c.point), 19.5f, c.admin, "Boiler");
    if (c.error) {
      EXPECT_FALSE(rsp->IsOK());
      // "Device(%d) not found" must arrive letter for letter, with its %d not filled in.
      EXPECT_STREQ(rsp->ErrorText(), c.error);
      EXPECT_EQ(rsp->Size(), 0);
    } else {
      ASSERT_TRUE(rsp->IsOK()) << rsp->ErrorText();
      // The third byte is the closing NUL, which the comparison below includes.
      ASSERT_EQ(rsp->Size(), 3);
      EXPECT_EQ(std::memcmp(rsp->Data(), "OK", 3), 0);
    }
  }
  // Only writes that passed the check reach a run time, and the unknown
  // controller's write reaches none.
  const auto calls = project.log.Calls("DevSetV");
  // The middle one is the administrator's write to Fan, which the page does not list.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(vstest::CordKey(calls[1].cords[0]), "Plant.COM1.3.Fan");
  EXPECT_EQ(calls[1].value, 19.5f);
  // The administrator's write is not checked.
  EXPECT_EQ(site.files.asked.size(), 4u);
  // The second question is the page user's attempt at Fan. The administrator's write to the same
  // point asked nothing, so five cases leave four questions.
  EXPECT_EQ(site.files.asked[1], "Boiler|Plant.COM1.3.Fan");
}

} // namespace
