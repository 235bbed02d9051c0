// The cloud-history storage manager and the new-name dialog.
#include "account/CloudHistDialogs.h"

#include "account/CreditDialogs.h"
#include "base/TextHelpers.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "history/HistUsageEntry.h"
#include "runtime/RTClock.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs two modal dialogs over an account's cloud history and keeps the manager's picture of each
// storage in a local list of entries. Open reads the discount factor and the names; an entry's
// retention, usage and span are requested when first needed and then reused, as is its cost once
// the discount is known. The selection is an index into that list, so code that adds or removes
// entries sets the index first and then calls FillList and UpdatePanel. The slider changes an
// entry in memory, and Apply sends the change. The Show functions own their dialog and read its
// outcome after domodal returns.
constexpr int32_t kCloseId = 2;
constexpr int32_t kCloseAction = 5;
constexpr int32_t kSecondsPerDay = 86400;
// The length of the first report period: 30 * 86400 = 2,592,000 seconds back from now.
constexpr int32_t kReportDays = 30;

// The slider's positions are the first seven storage plans.
static_assert(kCloudHistSliderPositions <= kHistCloudPlanCount);

// Horizontally centred over the parent, level with its top.
void CenterOver(Form &dialog, Form *parent) {
  // Without a parent there is nothing to centre on, and the dialog stays where it is.
  if (!parent)
    return;
  // A parent at left 100 with width 800 and a dialog 300 wide give 100 + 400 - 150 = 350.
  dialog.moveform(parent->left(0) + parent->width(0) / 2 - dialog.width(0) / 2, parent->top(0));
}

// The format must take exactly one double. Callers pass the result's c_str() straight to settext,
// which works because the temporary string lives until that call ends.
std::string Format(const char *format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// One storage as the manager knows it. It starts with the name alone; LoadEntry fills in the
// retention, fill and span, and LoadCost the cost.
struct StorageEntry {
  char name[64] = {};
  // The retention in days, -1 until read. The slider overwrites it in memory before anything is
  // sent, so it can differ from what the server holds.
  int32_t days = -1;
  // Counted once, at loading, against the retention read then; moving the slider does not count it
  // again.
  int32_t usedDays = 0;
  HistTimeInterval interval;
  bool loaded = false;
  // Turns from -1 to 0 at loading. LoadEntry reuses an entry only if stamp, days and loaded all
  // show that it was read.
  int64_t stamp = -1;
  float cost = -1; ///< credits per day; -1 while unknown
};

const EditItemDef kNewNameDef(kNewNameEdit, EditItemDef::kReportEveryChange);
// The null ends the list, as the form is given no count.
const ItemDef *const kNewNameDefs[] = {&kNewNameDef, nullptr};

// Keeps the typed name and whether the server accepted it, for the caller to read after the dialog
// has closed. A refused name leaves the dialog open for another try.
class NewCloudHistNameDlgImpl final : public Form {
public:
  // The account is copied, while the client is only pointed to and must outlive the dialog.
  NewCloudHistNameDlgImpl(Form *parent, CloudHistClientIntf *client, const char *account)
      : Form(kNewCloudHistNameDialog, kNewNameDefs, parent), client_(client) {
    SafeStrCopy(account_, account, sizeof account_);
  }

  bool Action(int32_t id) override {
    if (id == kNewNameSubmit)
      Submit();
    else if (id == kCloseId)
      close();
    return true;
  }
  // The edit reports every change, so name_ is current whenever Submit runs and the control need
  // not be read again. A missing value or text counts as an empty name.
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id != kNewNameEdit)
      return false;
    SafeStrCopy(name_, value && value->text() ? value->text() : "", sizeof name_);
    return true;
  }

  const char *Name() const { return name_; }
  bool Registered() const { return registered_; }

private:
  void Submit() {
    static constexpr const char *kCaption = "Register Name Error ...";
    // The blank check has to come first: CloudHistNameAllowed finds no forbidden character in an
    // empty string and would let it through, and a name of spaces would get the wrong message.
    if (IsBlankText(name_)) {
      ErrorDialog(kCaption, "Cannot register a blank name.", this, kNewNameEdit);
      return;
    }
    if (!CloudHistNameAllowed(name_)) {
      ErrorDialog(kCaption, "Cannot register a name with special characters.", this, kNewNameEdit);
      return;
    }
    // A default entry supplies the retention and flag of a new storage; the request is the same
    // one that Apply uses to change a retention.
    const HistUsageEntry entry;
    const StatusResult result = client_->SetCloudHistInfo(account_, name_, entry.capacity, entry.flag);
    if (result.code != 0) {
      ErrorDialog(kCaption, result.text, this, kNewNameSubmit);
      return;
    }
    // Set only after the server has accepted the name, and before close, so the caller sees it
    // once domodal returns.
    registered_ = true;
    close();
  }

  CloudHistClientIntf *client_;
  char account_[256] = {};
  char name_[256] = {};
  bool registered_ = false;
};

const ListBoxItemDef kListDef(kChmList, nullptr);
// Positions run from 0 to 6 and index kHistCloudPlans directly.
const SliderItemDef kSliderDef(kChmSlider, 0, 0, kCloudHistSliderPositions - 1, 1);
// The range 0 to 100 matches the percentage that ShowFill computes.
const ProgressItemDef kProgressDef(kChmProgress, 0, 100, 1);
const ItemDef *const kManagerDefs[] = {&kListDef, &kSliderDef, &kProgressDef, nullptr};

// The panel's controls of a selected storage.
constexpr int32_t kSelectionControls[] = {kChmInfoGroup, kChmSlider,   kChmStorageGroup, kChmPositionText,
                                          kChmDaysText,  kChmCostText, kChmMaxLabel,     kChmApply,
                                          kChmProgress,  kChmChargesLabel};

// Lists the storages and edits the selected one. Both clients are borrowed and must outlive the
// dialog.
class CloudHistStorageMgrDlg final : public Form {
public:
  CloudHistStorageMgrDlg(Form *parent, const char *account, AccountsIntf *accounts, CloudHistClientIntf *client)
      : Form(kCloudHistManagerDialog, kManagerDefs, parent), accounts_(accounts), client_(client) {
    SafeStrCopy(account_, account, sizeof account_);
  }

  /// Shows the account, its credits and storages; false (after the error)
  /// when the names cannot be read.
  bool Open() {
    // The total stays hidden until ComputeTotal shows it in place of the button.
    show(kChmTotalText, false);
    settext(kChmAccountText, account_);
    ShowCredits();
    // The discount factor stays unknown when it cannot be read: the costs
    // then stay unknown too, rather than read as free.
    float costs[3] = {};
    if (accounts_->GetCloudHistCosts(account_, &costs[0], &costs[1], &costs[2]).code == 0)
      discount_ = costs[1];
    // On success the list belongs to this function, and the unique_ptr below frees it on every
    // later return.
    NameList *names = nullptr;
    const StatusResult result = client_->GetHistNames(account_, &names);
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, 0);
      return false;
    }
    std::unique_ptr<NameList> held(names);
    for (int32_t i = 0; i < held->Count(); ++i) {
      auto entry = std::make_shared<StorageEntry>();
      SafeStrCopy(entry->name, held->Name(i), sizeof entry->name);
      entries_.push_back(entry);
    }
    FillList();
    selected_ = -1;
    if (!UpdatePanel())
      return false;
    // The period is taken once, at opening, and then changes only through the pickers.
    to_ = static_cast<FILETIME>(GetRTClock().UtcNow());
    from_ = FileTimeSubSeconds(to_, kReportDays * kSecondsPerDay);
    ShowPeriod();
    return true;
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kChmApply:
      Apply();
      break;
    case kChmCreate:
      Create();
      break;
    case kChmDelete:
      Delete();
      break;
    case kChmSelect:
      // With nothing selected the press does nothing and the dialog stays open.
      if (Inside(selected_)) {
        SafeStrCopy(selectedName_, entries_[static_cast<size_t>(selected_)]->name, sizeof selectedName_);
        hasSelectedName_ = true;
        close();
      }
      break;
    case kChmAddCredit:
      // The balance is read again only if the purchase dialog reports success.
      if (ShowPurchaseCredit(this, accounts_, account_))
        ShowCredits();
      break;
    case kChmSendReport: {
      // The account goes in twice, as the first and the last argument.
      const StatusResult result = accounts_->SendAccountReport(account_, from_, to_, account_);
      if (result.code != 0)
        ErrorDialog("Error", result.text, this, kChmSendReport);
      break;
    }
    case kChmGetTotal:
      ComputeTotal();
      break;
    case kCloseId:
    case kCloseAction:
      // Clears the choice before closing, so that the caller gets false and its name buffer is
      // left alone.
      hasSelectedName_ = false;
      close();
      break;
    default:
      return false;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // Deselections are ignored, and so are the selections FillList makes itself while filling_ is
    // set; without that check, refilling the list would run Choose again.
    if (id != kChmList || !select || filling_)
      return false;
    Choose(sx);
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (!value)
      return false;
    switch (id) {
    case kChmSlider:
      Slide(value->getint());
      return true;
    case kChmFromPicker:
    case kChmToPicker: {
      // The picker holds the program's local calendar time; the report
      // period is held in UTC.
      FILETIME utc = 0;
      // A time that cannot be converted leaves the earlier bound in force, yet the event still
      // counts as handled.
      if (!LocalFileTimeToFileTime(static_cast<FILETIME>(value->getint64()), utc))
        return true;
      (id == kChmFromPicker ? from_ : to_) = utc;
      return true;
    }
    default:
      return false;
    }
  }

  bool HasSelectedName() const { return hasSelectedName_; }
  const char *SelectedName() const { return selectedName_; }

private:
  bool Inside(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < entries_.size(); }

  // The status is not looked at: credits starts at 0, so a failed read that leaves it alone shows
  // 0.00.
  void ShowCredits() {
    float credits = 0;
    accounts_->GetCredits(account_, &credits);
    settext(kChmCreditsText, Format("%.2f", credits).c_str());
  }

  // The reverse of the conversion in newvalue: the bounds are held in UTC and shown in local time.
  // A bound that cannot be converted leaves its picker as it was.
  void ShowPeriod() {
    FILETIME local = 0;
    if (FileTimeToLocalFileTime(from_, local))
      setint64(kChmFromPicker, static_cast<int64_t>(local));
    if (FileTimeToLocalFileTime(to_, local))
      setint64(kChmToPicker, static_cast<int64_t>(local));
  }

  // Rebuilds the rows in the order of entries_, so that a row's number is also the entry's index.
  // selected_ must already fit the changed list, as its row is selected again here.
  void FillList() {
    filling_ = true;
    clear(kChmList);
    for (const auto &entry : entries_)
      settext(kChmList, entry->name);
    if (selected_ != -1)
      select(kChmList, selected_);
    filling_ = false;
    setnum(kChmCountText, static_cast<int32_t>(entries_.size()));
  }

  // Reads an entry on first need. False means an error was shown and the entry is unchanged, so
  // the next call asks again.
  bool LoadEntry(int32_t index) {
    if (!Inside(index)) {
      ErrorDialog("Error", "Out of Range", this, kChmList);
      return false;
    }
    StorageEntry &entry = *entries_[static_cast<size_t>(index)];
    if (entry.stamp != -1 && entry.days != -1 && entry.loaded)
      return true;
    HistUsageEntry info;
    HistTimeInterval interval;
    HistUsage *usage = nullptr;
    // Three requests in a row, each made only if the one before succeeded. Nothing is written to
    // the entry until all three have, so it is never half loaded.
    StatusResult result = client_->GetCloudHistInfo(account_, entry.name, &info);
    if (result.code == 0)
      result = client_->GetCloudHistInterval(account_, entry.name, &interval);
    if (result.code == 0)
      result = client_->GetCloudHistUsage(account_, entry.name, &usage);
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, kChmList);
      return false;
    }
    std::unique_ptr<HistUsage> held(usage);
    entry.days = info.capacity;
    // Needs entry.days from the line above, as the retention sets where the counted window starts.
    entry.usedDays = CloudHistUsedDays(held.get(), static_cast<FILETIME>(GetRTClock().UtcNow()), entry.days);
    entry.interval = interval;
    entry.stamp = 0;
    entry.loaded = true;
    return true;
  }

  // Loads the entry first and then its daily cost. True does not promise a cost: with the discount
  // unknown it stays -1.
  bool LoadCost(int32_t index) {
    if (!Inside(index)) {
      ErrorDialog("Error", "Out of Range", this, kChmList);
      return false;
    }
    if (!LoadEntry(index))
      return false;
    StorageEntry &entry = *entries_[static_cast<size_t>(index)];
    if (entry.cost != -1)
      return true;
    float cost = 0;
    const StatusResult result = client_->GetCloudHistStorageCost(account_, entry.name, &cost);
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, kChmList);
      return false;
    }
    // A server cost of 3.0 and a discount of 0.5 give 1.5 credits per day. Without a discount
    // nothing is stored, so the next call asks the server again.
    if (discount_ >= 0)
      entry.cost = cost * discount_;
    return true;
  }

  /// False when the selected entry could not be loaded: the manager closes.
  bool UpdatePanel() {
    const bool chosen = Inside(selected_);
    // Shows or hides the whole group first; ShowInfo then decides again on the fill, days and cost
    // texts.
    for (int32_t id : kSelectionControls)
      show(id, chosen);
    enable(kChmSelect, chosen);
    // A freshly shown entry has nothing to store; Slide enables the button.
    enable(kChmApply, false);
    if (chosen) {
      StorageEntry &entry = *entries_[static_cast<size_t>(selected_)];
      settext(kChmStorageGroup, entry.name);
      // After Choose this returns at once, as LoadCost has loaded the entry. After Create the
      // entry is new and the server is really asked.
      if (!LoadEntry(selected_)) {
        hasSelectedName_ = false;
        close();
        return false;
      }
      // A retention between two plans is shown at the lower one: 45 days stand at position 1, the
      // plan of 30 days. The entry keeps its 45 until the slider is moved.
      const int32_t position = CloudHistSliderPosition(entry.days);
      setnum(kChmSlider, position);
      settext(kChmPositionText, kHistCloudPlans[position].label);
    }
    ShowInfo();
    return true;
  }

  // The fill and cost of the selected storage; the fill is shown once the
  // entry is loaded, the cost once it is known.
  void ShowInfo() {
    const StorageEntry *entry = Inside(selected_) ? entries_[static_cast<size_t>(selected_)].get() : nullptr;
    const bool loaded = entry && entry->loaded;
    show(kChmProgress, loaded);
    show(kChmDaysText, loaded);
    show(kChmCostText, loaded);
    if (!loaded)
      return;
    ShowFill(*entry);
    char text[64];
    std::snprintf(text, sizeof text, "%d / %d Days", entry->usedDays, entry->days);
    settext(kChmDaysText, text);
    settext(kChmCostText, entry->cost == -1 ? "" : Format("%0.2f Credits/Day", entry->cost).c_str());
  }

  void ShowFill(const StorageEntry &entry) {
    // 10 used days of 60 give 16.7 percent. A retention of 0 or less gives 0 rather than a
    // division by zero.
    setdouble(kChmProgress, entry.days > 0 ? static_cast<double>(entry.usedDays) / entry.days * 100.0 : 0.0);
  }

  void Choose(int32_t index) {
    // Asked before selected_ changes, because Apply stores the retention of whatever entry is
    // selected at that moment.
    if (pending_ && OkCancelDialog("Warning", 0,
                                   "Changes to the history storage name definition that have not been applied\r\n "
                                   "Click apply to save your changes.",
                                   this, kChmList, "Ok Apply", "Ignore && Continue"))
      Apply();
    waitcursor();
    selected_ = index;
    // LoadCost also loads the entry, so the panel is drawn only for a storage that could be read.
    if (LoadCost(selected_)) {
      if (UpdatePanel())
        pending_ = false;
      return;
    }
    // A storage that cannot be read is not shown, so that no retention meant
    // for the one shown before goes to it: nothing is selected.
    selected_ = -1;
    pending_ = false;
    FillList();
    UpdatePanel();
  }

  void Slide(int32_t position) {
    if (!Inside(selected_) || position < 0 || position >= kCloudHistSliderPositions)
      return;
    StorageEntry &entry = *entries_[static_cast<size_t>(selected_)];
    if (!entry.loaded)
      return;
    pending_ = true;
    // The new retention is kept in the entry alone until Apply sends it. The bar follows at once:
    // 10 used days drop from 16.7 percent of 60 days to 2.8 percent of 360.
    entry.days = kHistCloudPlans[position].days;
    settext(kChmPositionText, kHistCloudPlans[position].label);
    if (entry.loaded)
      ShowFill(entry);
    enable(kChmApply, true);
  }

  void Apply() {
    pending_ = false;
    if (!Inside(selected_))
      return;
    const StorageEntry &entry = *entries_[static_cast<size_t>(selected_)];
    if (!entry.loaded) // its retention was never read: nothing to store
      return;
    const StatusResult result = client_->SetCloudHistInfo(account_, entry.name, entry.days, 0);
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, kChmApply);
      return;
    }
    enable(kChmApply, false);
  }

  // The new-name dialog has already registered the storage when it returns true; here it only
  // joins the list, at the end, and becomes the selected one. Its cost is not requested by
  // UpdatePanel, so that text stays blank until LoadCost runs for it.
  void Create() {
    char name[256] = {};
    if (ShowNewCloudHistName(this, client_, account_, name)) {
      auto entry = std::make_shared<StorageEntry>();
      SafeStrCopy(entry->name, name, sizeof entry->name);
      entries_.push_back(entry);
      selected_ = static_cast<int32_t>(entries_.size()) - 1;
      FillList();
      if (!UpdatePanel())
        return;
    }
    // A total already on display has to follow the changed list.
    if (totalsShown_)
      ComputeTotal();
  }

  // Asks with the stored span, then deletes on the server first; a cancel or a refusal leaves the
  // list and the selection as they are.
  void Delete() {
    if (!Inside(selected_)) {
      ErrorDialog("Error", "Out of Range", this, kChmDelete);
      return;
    }
    // A failed load has shown its error; the question follows with what is
    // at hand.
    LoadEntry(selected_);
    const StorageEntry &entry = *entries_[static_cast<size_t>(selected_)];
    const FILETIME start = static_cast<FILETIME>(entry.interval.Start().Ticks());
    const FILETIME end = static_cast<FILETIME>(entry.interval.End().Ticks());
    const std::string from = FileTimeToZoneDate(start);
    const std::string to = FileTimeToZoneDate(end);
    char question[512];
    std::snprintf(question, sizeof question, "Are you sure you want to delete %s?\n%d Days of history data\nFrom: %s \nTo: %s",
                  entry.name, CloudHistIntervalDays(entry.interval), from.c_str(), to.c_str());
    if (!OkCancelDialog("Warnning", kIconError, question, this, kChmDelete, "OK", "Cancel"))
      return;
    const StatusResult result = client_->DeleteCloudHist(account_, entry.name);
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, kChmDelete);
      return;
    }
    // This destroys the entry that the reference above names, so entry must not be used from here
    // on. selected_ is reset before the list is refilled, or it would point at the next storage or
    // past the end.
    entries_.erase(entries_.begin() + selected_);
    selected_ = -1;
    FillList();
    if (!UpdatePanel())
      return;
    if (totalsShown_)
      ComputeTotal();
    pending_ = false;
  }

  void ComputeTotal() {
    waitcursor();
    double sum = 0;
    // One cost that is unknown makes the whole total unknown, and the text is then left blank
    // instead of showing a sum that is too low.
    bool known = discount_ >= 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!LoadCost(static_cast<int32_t>(i)))
        break;
      if (entries_[i]->cost == -1)
        known = false;
      else
        sum += entries_[i]->cost;
    }
    setnum(kChmCountText, static_cast<int32_t>(entries_.size()));
    settext(kChmTotalText, known ? Format("%0.2f Credits/Day", sum).c_str() : "");
    // The text takes the button's place for good; from then on Create and Delete keep it current
    // through totalsShown_.
    show(kChmGetTotal, false);
    show(kChmTotalText, true);
    totalsShown_ = true;
  }

  AccountsIntf *accounts_;
  CloudHistClientIntf *client_;
  char account_[256] = {};
  std::vector<std::shared_ptr<StorageEntry>> entries_;
  int32_t selected_ = -1;
  bool totalsShown_ = false;
  bool pending_ = false;
  bool filling_ = false;
  float discount_ = -1;
  FILETIME from_ = 0;
  FILETIME to_ = 0;
  bool hasSelectedName_ = false;
  char selectedName_[256] = {};
};

} // namespace

// Rounds down, and relies on the plans being in ascending order of days. 359 gives 4, as position
// 5 needs 360; a negative value matches no plan and keeps the initial 0.
int32_t CloudHistSliderPosition(int32_t days) {
  int32_t position = 0;
  for (int32_t i = 0; i < kCloudHistSliderPositions; ++i)
    if (kHistCloudPlans[i].days <= days)
      position = i;
  return position;
}

// Rounds up, unlike the slider: 45 days give row 2 (60 days) here but slider position 1 (30 days).
int32_t CloudHistRetentionRow(int32_t days) {
  for (int32_t i = 0; i < kHistCloudPlanCount; ++i)
    if (kHistCloudPlans[i].days >= days)
      return i;
  return kHistCloudPlanCount - 1;
}

int32_t CloudHistUsedDays(const HistUsage *usage, FILETIME now, int32_t days) {
  if (!usage)
    return 0;
  // A FILETIME and a HistTime count the same ticks, so the cast needs no conversion.
  const auto at = [](FILETIME t) { return HistDayOf(HistTime(static_cast<int64_t>(t))); };
  // Both ends become whole days before they are subtracted, so the hour of now does not change the
  // result.
  const HistDay toDay = at(now);
  const HistDay fromDay = at(static_cast<FILETIME>(static_cast<int64_t>(now) -
                                                   int64_t{days} * kSecondsPerDay * HistTime::kTicksPerSecond));
  // The usage lists every day from its first to its last.
  const HistDay first = usage->FirstDay() >= fromDay ? usage->FirstDay() : fromDay;
  // The usage ended before the window began, so no day of it counts.
  if (first > usage->LastDay())
    return 0;
  // With usage from 10 days ago, a 60-day window gives 10 and a 7-day window gives 7.
  return toDay - first;
}

int32_t CloudHistIntervalDays(const HistTimeInterval &interval) {
  const double seconds = interval.Seconds();
  if (seconds < 1)
    return 1;
  // 2 days and 11 hours are 2.46 days and give 2; 2 days and 12 hours are 2.5 and give 3.
  return static_cast<int32_t>(std::lround(seconds / kSecondsPerDay));
}

// Null and the empty string pass, as they hold no forbidden character; Submit rejects blank names
// itself. Letters outside ASCII fail byte by byte.
bool CloudHistNameAllowed(const char *name) {
  for (const char *c = name; c && *c; ++c) {
    const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    if (!letter && !(*c >= '0' && *c <= '9') && *c != '_' && *c != '-')
      return false;
  }
  return true;
}

bool ShowCloudHistStorageManager(Form *parent, const char *account, char *name, int32_t size,
                                 AccountsIntf *accounts, CloudHistClientIntf *client) {
  auto dialog = std::make_unique<CloudHistStorageMgrDlg>(parent, account, accounts, client);
  // A failed Open has shown its error already, so the dialog is never run.
  if (!dialog->Open())
    return false;
  dialog->domodal();
  if (!dialog->HasSelectedName())
    return false;
  // A caller that wants only the answer may pass null or size 0; the result is still true.
  if (name && size > 0)
    SafeStrCopy(name, dialog->SelectedName(), size);
  return true;
}

bool ShowNewCloudHistName(Form *parent, CloudHistClientIntf *client, const char *account, char *name) {
  auto dialog = std::make_unique<NewCloudHistNameDlgImpl>(parent, client, account);
  CenterOver(*dialog, parent);
  dialog->domodal();
  // The typed name is copied after a cancel too, so a caller must go by the returned value and not
  // by the buffer.
  if (name)
    SafeStrCopy(name, dialog->Name(), 256);
  return dialog->Registered();
}
