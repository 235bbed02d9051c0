// Fixtures of the viewer's tests: a page over a few blocks of controller
// Main, a data manager with scripted values whose read can be held until the
// test lets it go, a parameter manager that records requests, and a clock.
#pragma once

#include "blocks/AVFncBlkDef.h"
#include "defs/Cord.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/ViewerPageItems.h"
#include "history/HistParmMgr.h"
#include "history/PointItemDataMgr.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace viewerfixtures {

/// What the fake managers made by the services did, kept beyond their lives.
struct DataScript {
  std::vector<float> values;            ///< by slot
  std::vector<std::pair<int32_t, float>> writes;
  int32_t made = 0;
  int32_t deleted = 0;
  int32_t triggers = 0;
  int32_t starts = 0;
  int32_t maxPoints = 0; ///< the most points one manager held
  bool holdReads = false; ///< a read waits until Release
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;

  void Hold() {
    std::lock_guard<std::mutex> lock(mutex);
    released = false;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
};

class FakeDataMgr final : public PointItemDataMgr {
public:
  explicit FakeDataMgr(DataScript &script) : script_(script) { ++script_.made; }
  ~FakeDataMgr() override {
    // Stopping lets a held read end, as the real worker's stop does.
    script_.Release();
    if (worker_.joinable())
      worker_.join();
    ++script_.deleted;
  }
  void Start() override { ++script_.starts; }
  int32_t AddPoint(Cord) override {
    ++points_;
    script_.maxPoints = std::max(script_.maxPoints, points_);
    return points_ - 1;
  }
  float GetValue(int32_t slot) override {
    return slot >= 0 && slot < static_cast<int32_t>(script_.values.size()) && slot < points_
               ? script_.values[static_cast<size_t>(slot)]
               : kUnsetValue;
  }
  void SetValue(int32_t slot, float value) override { script_.writes.emplace_back(slot, value); }
  void Trigger(std::atomic<bool> *done) override {
    ++script_.triggers;
    if (worker_.joinable())
      worker_.join();
    if (!script_.holdReads) {
      done->store(true, std::memory_order_release);
      return;
    }
    worker_ = std::thread([this, done] {
      std::unique_lock<std::mutex> lock(script_.mutex);
      script_.cv.wait(lock, [this] { return script_.released; });
      done->store(true, std::memory_order_release);
    });
  }

private:
  DataScript &script_;
  int32_t points_ = 0;
  std::thread worker_;
};

/// What the fake parameter managers did.
struct FetchScript {
  bool accept = true;
  std::vector<std::pair<HistTime, HistTime>> requests;
  std::atomic<bool> *ready = nullptr; ///< of the last accepted request
  std::vector<std::atomic<bool> *> readies; ///< of every accepted request
  int32_t polls = 0;
  int32_t made = 0;
  std::vector<std::vector<Cord>> points;
};

class FakeFetcher final : public HistParmMgr {
public:
  FakeFetcher(FetchScript &script, const std::vector<Cord> &points) : script_(script) {
    ++script_.made;
    script_.points.push_back(points);
  }
  // A worker ending at its stop sets the flag of the request it ran.
  ~FakeFetcher() override {
    if (mine_)
      mine_->store(true);
    if (script_.ready == mine_)
      script_.ready = nullptr;
    std::replace(script_.readies.begin(), script_.readies.end(), mine_, static_cast<std::atomic<bool> *>(nullptr));
  }
  ParmNamelist *AllParms() override { return new ParmNamelist({}); }
  ParmNamelist *SelectedParms() override { return new ParmNamelist({}); }
  void ClearSelection() override {}
  void SelectAll() override {}
  void SelectParm(int32_t) override {}
  std::vector<HistqnParm *> &GetSelection(std::vector<HistqnParm *> &out) override {
    out.clear();
    return out;
  }
  bool RequestScan(HistTime start, HistTime end, std::atomic<bool> *ready) override {
    script_.requests.emplace_back(start, end);
    if (!script_.accept)
      return false;
    script_.ready = ready;
    script_.readies.push_back(ready);
    mine_ = ready;
    return true;
  }
  void Poll() override { ++script_.polls; }

private:
  FetchScript &script_;
  std::atomic<bool> *mine_ = nullptr;
};

/// The services of a test: the fakes above and a clock the test moves.
class FakeServices {
public:
  FakeServices() {
    EnsureFormsApplication();
    ViewerServices s;
    s.clock = [this] { return now; };
    s.makeDataMgr = [this] { return new FakeDataMgr(data); };
    s.makeFetcher = [this](const std::vector<Cord> &points) { return new FakeFetcher(fetch, points); };
    saved_ = SetViewerServices(std::move(s));
  }
  ~FakeServices() { SetViewerServices(std::move(saved_)); }
  FakeServices(const FakeServices &) = delete;
  FakeServices &operator=(const FakeServices &) = delete;

  void Advance(double seconds) { now = FileTimeAddSecondsF(now, seconds); }

  FILETIME now = FileTimeFromHalves(0, 0x01DB0000); // some day in 2025
  DataScript data;
  FetchScript fetch;

private:
  ViewerServices saved_;
};

/// A page of controller Main whose blocks the fixture holds.
class PageFixture : public PageDefParent {
public:
  PageFixture() : page(CreatePageDef(this, "Plant")) {}
  void PageDefChanged() override {}
  FncBlkDef *GetBlockByCord(const Cord &cord) override {
    for (auto &[c, block] : blocks)
      if (c.Equals(cord))
        return block.get();
    return nullptr;
  }

  static Cord CordOf(const char *comm, int32_t device, const char *block) {
    Cord c;
    c.Set("Main", comm, device, block);
    return c;
  }
  FncBlkDef *AddBlock(const char *comm, int32_t device, const char *name) {
    RefHolder<FncBlkDef> block(new AVFncBlkDef(name));
    block->Format.SetUnits("degF");
    blocks.emplace_back(CordOf(comm, device, name), block);
    return block.get();
  }
  /// A point item of the kind (numeric, bar graph, LED) at x, y (logical)
  /// for the block (null: a block the project lacks).
  PointItemDef *AddPoint(int32_t kind, int32_t x, int32_t y, const char *comm, int32_t device, const char *name,
                         bool readOnly = false, bool missing = false) {
    FncBlkDef *block = missing ? nullptr : AddBlock(comm, device, name);
    RefHolder<PageItemDef> item;
    if (kind == kItemLED)
      item.reset(new DigitalItemDef(page.get(), x, y, 8000, 8000, block, CordOf(comm, device, name), readOnly, false,
                                    kind));
    else
      item.reset(new AnalogItemDef(page.get(), x, y, 12000, 8000, block, CordOf(comm, device, name), readOnly, kind));
    auto *point = dynamic_cast<PointItemDef *>(item.get());
    if (missing)
      point->SetPointRef(CordOf(comm, device, name));
    page->InsertItem(item, -1);
    return point;
  }
  PageItemDef *Add(PageItemDef *item) {
    page->InsertItem(RefHolder<PageItemDef>(item), -1);
    return item;
  }

  std::vector<std::pair<Cord, RefHolder<FncBlkDef>>> blocks;
  RefHolder<PageDef> page;
};

} // namespace viewerfixtures
