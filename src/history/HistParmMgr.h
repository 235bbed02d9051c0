// Trend parameters: the points whose history a device's history page may
// plot, each a HistqnParm with a display name and a value scale from its
// function block; the selection of the user; the parameter history behind
// them; and the parameter names as lists for list controls.
//
// Every operation runs on the owner's thread; the parameter history's
// worker is the only other thread.
#pragma once

#include "base/NameList.h"
#include "base/RefHolder.h"
#include "blocks/ValueFormat.h"
#include "defs/Cord.h"
#include "history/HistTime.h"
#include "history/ParmHistData.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class ParmHistDataMgr;

/// The value scale of a trend parameter.
class HistqnScale {
public:
  virtual ~HistqnScale() = default;
  virtual bool IsAnalog() const = 0;
  /// value as a number with the scale's decimals ("" for the unset value),
  /// cut to size. Returns buffer.
  virtual char *ValueText(char *buffer, int32_t size, float value) const = 0;
  virtual const char *Units() const = 0;
  virtual float Min() const = 0;
  virtual float Max() const = 0;
  /// The graph's major and minor divisions.
  virtual int32_t MajorDivisions() const = 0;
  virtual int32_t MinorDivisions() const = 0;
};

/// The scale of a block's value format.
class PointHistqnScale final : public HistqnScale {
public:
  PointHistqnScale(const ValueFormat &format, bool analog) : format_(format), analog_(analog) {}

  bool IsAnalog() const override { return analog_; }
  char *ValueText(char *buffer, int32_t size, float value) const override;
  const char *Units() const override { return format_.GetUnits(); }
  float Min() const override { return format_.GetMin(); }
  float Max() const override { return format_.GetMax(); }
  int32_t MajorDivisions() const override { return 10; }
  int32_t MinorDivisions() const override { return 5; }

private:
  ValueFormat format_;
  bool analog_;
};

/// One trend parameter.
class HistqnParm {
public:
  virtual ~HistqnParm() = default;
  /// Copies the point's address into out.
  virtual void GetCord(Cord &out) const = 0;
  virtual const char *Name() const = 0;
  virtual int32_t Index() const = 0;
  virtual HistqnScale *Scale() const = 0;
  /// The parameter's history from start to end in about records records
  /// (dt = ceil(span / records) seconds), owned by the caller.
  virtual ParmHistData *GetData(HistTime start, HistTime end, int32_t records) const = 0;
};

/// The parameter of one point of a device.
class PntHistParm final : public HistqnParm {
public:
  static constexpr int kNameSize = 64;

  PntHistParm(const char *name, int32_t index, RefHolder<PointHistqnScale> scale, ParmHistDataMgr *history,
              const Cord &point);

  void GetCord(Cord &out) const override { out = point_; }
  const char *Name() const override { return name_; }
  int32_t Index() const override { return index_; }
  HistqnScale *Scale() const override { return scale_.get(); }
  ParmHistData *GetData(HistTime start, HistTime end, int32_t records) const override;

private:
  char name_[kNameSize] = {};
  int32_t index_;
  RefHolder<PointHistqnScale> scale_;
  ParmHistDataMgr *history_; // the manager's; may be null
  Cord point_;
};

/// The names of parameters as a name list (the parameters are not owned).
class ParmNamelist final : public NameList {
public:
  explicit ParmNamelist(std::vector<HistqnParm *> parms) : parms_(std::move(parms)) {}
  int32_t Count() const override { return static_cast<int32_t>(parms_.size()); }
  const char *Name(int32_t index) const override {
    return index >= 0 && index < Count() ? parms_[static_cast<size_t>(index)]->Name() : nullptr;
  }

private:
  std::vector<HistqnParm *> parms_;
};

class HistParmMgr {
public:
  /// Releases the parameter history (stopping its thread), then the
  /// history source, then the parameters.
  virtual ~HistParmMgr() = default;
  /// A new list of all parameters or of the selection, owned by the caller;
  /// it must not outlive the manager.
  virtual ParmNamelist *AllParms() = 0;
  virtual ParmNamelist *SelectedParms() = 0;
  virtual void ClearSelection() = 0;
  virtual void SelectAll() = 0;
  /// Appends parameter index to the selection (repeats allowed; an index
  /// outside the parameters is ignored).
  virtual void SelectParm(int32_t index) = 0;
  virtual std::vector<HistqnParm *> &GetSelection(std::vector<HistqnParm *> &out) = 0;
  /// False without parameter history (no points, or no run time for their
  /// controller). Otherwise a changed selection goes to the parameter
  /// history first, then its RequestScan runs.
  virtual bool RequestScan(HistTime start, HistTime end, std::atomic<bool> *ready) = 0;
  /// Called by the owner periodically: every 5 s one pass asks the run time
  /// for a live value of each device in turn, one device a call.
  virtual void Poll() = 0;
};

/// The current UTC time; tests give a clock of their own.
using HistParmClock = std::function<HistTime()>;

/// A manager for the points (Cords of level 4) of the open project's
/// controller of the first point; the caller owns it. Without a clock the
/// system's UTC clock is read.
HistParmMgr *CreateHistParmMgr(const std::vector<Cord> &points, HistParmClock clock = {});
