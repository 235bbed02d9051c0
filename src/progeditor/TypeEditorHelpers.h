// The editor helpers of one block type each: the fields of value, input,
// output and logic blocks that the generic helpers do not cover.
#pragma once

#include "progeditor/BlkEditor.h"
#include "progeditor/Timeline.h"

#include "blocks/AIFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"

#include <cstdint>
#include <vector>


/// Holds the block of its class: null for a block of another class.
template <typename Block> class TypeEditorHlp : public EditorHelper {
public:
  void Attach(FncBlkDef &block) override {
    block_ = dynamic_cast<Block *>(&block);
    Show();
  }

protected:
  Block *block_ = nullptr;
};

/// Input type, range and filter of an analog input.
class AIFncBlkEditorHlp : public TypeEditorHlp<AIFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  /// Fills the range edits and their labels by the input type.
  virtual void ShowRange();

private:
  void ShowFilterText();
  void ShowFilterLink();

  std::vector<int32_t> codes_;
};

/// Output type and range of an analog output.
class AOFncBlkEditorHlp : public TypeEditorHlp<AOFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

private:
  void ShowLabels();
};

/// The initial value of an analog value.
class AVFncBlkEditorHlp : public TypeEditorHlp<AVFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
};

/// The initial state of a digital value.
class DVFncBlkEditorHlp : public TypeEditorHlp<DVFncBlkDef> {
public:
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
};

/// The calibration of a pulse count or frequency input.
template <typename Block> class CalibrationEditorHlp : public TypeEditorHlp<Block> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
};
using CIFncBlkEditorHlp = CalibrationEditorHlp<CIFncBlkDef>;
using FIFncBlkEditorHlp = CalibrationEditorHlp<FIFncBlkDef>;

/// The two sensitivities of a motion sensor.
class PIRFncBlkEditorHlp : public TypeEditorHlp<PIRFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
};

/// The non-volatile flag of a counter.
class CTRFncBlkEditorHlp : public TypeEditorHlp<CTRFncBlkDef> {
public:
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
};

/// Formula and non-volatile flag of the analog and digital formula blocks.
class FXFncBlkEditorHlp : public TypeEditorHlp<FormulaFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
};

/// The system value of the device's model.
class SYSFncBlkEditorHlp : public TypeEditorHlp<SYSFncBlkDef> {
public:
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

private:
  std::vector<int> rows_;
};

/// The clock field of a real-time clock block.
class RTCFncBlkEditorHlp : public TypeEditorHlp<RTCFncBlkDef> {
public:
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
};

/// The points of a table block.
class TBLFncBlkEditorHlp : public TypeEditorHlp<TBLFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
};

/// The text table of a text block, with its default lists.
class TXTFncBlkEditorHlp : public TypeEditorHlp<TXTFncBlkDef> {
public:
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool Action(int32_t id) override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;

private:
  void SetTexts(const char *text);

  int32_t chosen_ = 0;
};

/// Address, subject and message of an e-mail block.
class EMFncBlkEditorHlp : public TypeEditorHlp<EMFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
};

/// The point list and depth of a snapshot block.
class SNPFncBlkEditorHlp : public TypeEditorHlp<SNPFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
};

/// The register and the daily start and end times of a schedule block; it
/// comes before the common helper and handles the register itself.
class SCHFncBlkEditorHlp : public TypeEditorHlp<SCHFncBlkDef> {
public:
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
};

/// The ramp time of a PID block in minutes or seconds.
class PIDFncBlkEditorHlp : public TypeEditorHlp<PIDFncBlkDef> {
public:
  void SetForm(FncBlkEditor *form) override;
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool newvalue(int32_t id, FormValue *value, int32_t sx) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
};

/// The clock block's seven records: their weekdays on a tool bar of day
/// buttons, one tab per record, and the time line that shows and edits the
/// current record's schedule, with its zoom and scroll buttons.
class CLKFncBlkEditorHlp : public TypeEditorHlp<CLKFncBlkDef>, public TimelineCtrlParent {
public:
  void Attach(FncBlkDef &block) override;
  void Show() override;
  bool Action(int32_t id) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  void ScheduleChanged(int32_t controlId, const DaySchedule &schedule) override;
  /// The tabs (a tab chosen shows that record's schedule), the scroll
  /// buttons and the zoom radios only move the view, in a read-only editor too.
  bool SeesWhileReadOnly(int32_t id) const override {
    using namespace blockeditor;
    return id == kTabs || id == kBack || id == kForward || id == kFirst || id == kLast || id == kZoom8 ||
           id == kZoom12 || id == kZoom24;
  }

  int32_t CurrentRecord() const { return record_; }
  int32_t ZoomLevel() const { return zoom_; }
  TimelineCtrl *Timeline() const { return timeline_; }

private:
  void Fill();
  void ShowTab(int32_t record);
  void SetSlot(int32_t slot);
  void EnableScroll(bool forward, bool back);

  TimelineCtrl *timeline_ = nullptr;
  int32_t slot_ = 0;      ///< the first visible slot the time line accepted
  int32_t requested_ = 0; ///< the slot last asked for
  int32_t zoom_ = 1;      ///< 0 8 hours, 1 12 hours, 2 24 hours
  int32_t zoomRadio_ = blockeditor::kZoom12;
  int32_t record_ = 0;
  bool filling_ = false;
};

/// The dialog ids of the schedule editor's day rows, Monday to Sunday.
struct ScheduleDayIds {
  int32_t start, startRegister, end, endRegister;
};
extern const ScheduleDayIds kScheduleDayIds[7];

/// The text block's default lists.
extern const char *const kTextDefaultNames[3];
extern const char *const kTextDefaultLists[3];
