// MainForm: the monitor's window, its filters and the program's start-up.
#include "pellow/MainForm.h"

#include "base/ProgramFolders.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "forms/OpenDialogList.h"
#include "platform/ResourceSet.h"

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Overlay 1 of a row: the mark; 0: none. Image 0: the kind icon.
constexpr int32_t kRowImage = 0x1000000;
constexpr int32_t kRowOverlay = 0x4000000;

// The tables below tie control ids to their behaviour; the anchors decide what grows or moves with
// the window. A control without an anchor, such as the kind lists, keeps its place and size.
const FormItemDef kFormDef(kMainFormDialog, kMainFormIcon, kMainFormIcon);
const AnyItemDef kMessagesDef(kIdMessages, kAnchorStretchHorizontal | kAnchorStretchVertical);
const AnyItemDef kLogFileDef(kIdLogFile, kAnchorFollowBottom);
// The edits report every change: a filter takes effect as it is typed.
const EditItemDef kLogFileNameDef(kIdLogFileName, EditItemDef::kReportEveryChange,
                                  kAnchorFollowBottom | kAnchorStretchHorizontal);
const EditItemDef kIpFilterDef(kIdIpFilter, EditItemDef::kReportEveryChange);
const EditItemDef kMsgFilterDef(kIdMsgFilter, EditItemDef::kReportEveryChange);
const int32_t kKindIcons[] = {kKindIcon, 0};
const int32_t kKindOverlays[] = {kKindMarkIcon, 0};
const ListItemDef kGlobalDef(kIdGlobalClasses, "Global Classes", 0, kKindIcons, kKindOverlays);
const ListItemDef kSubsystemDef(kIdSubsystemClasses, "Subsystem Classes", 0, kKindIcons, kKindOverlays);
// The message lines the window keeps.
constexpr size_t kKeptLines = 100;

// The table carries no count, so the null entry has to stay last.
const ItemDef *const kMainFormDefs[] = {&kFormDef,   &kMessagesDef,  &kLogFileDef,   &kLogFileNameDef, &kIpFilterDef,
                                        &kMsgFilterDef, &kGlobalDef, &kSubsystemDef, nullptr};

} // namespace

// Everything the input's thread may touch, the filters, the poster and the log file, is set up
// before Start near the end, since Log can run on that thread from then on.
MainForm::MainForm(const MonitorConfig &config)
    : Form(kMainFormDialog, kMainFormDefs, nullptr), applicationName_(config.applicationName),
      logFileName_(config.logFileName) {
  deleteonclose = 1;
  poster_ = poster();
  settext(kIdLogFileName, logFileName_.c_str());
  if (config.logFileOn) {
    setnum(kIdLogFile, 1);
    setlogfile(true);
  }
  if (config.udp)
    input_.reset(CreatePellowitorUDP(config.applicationName.c_str(), config.hostName.c_str(), config.port));
  else
    input_.reset(CreatePellowitorMailslot(config.applicationName.c_str()));

  // Room for 79 characters and the terminator. The fixed start takes 20 and the closing bracket 1,
  // so a name of up to 58 characters shows whole; snprintf cuts a longer one.
  char title[80];
  std::snprintf(title, sizeof title, "Debug Monitor V3.0 (%s)", config.applicationName.c_str());
  settext(0, title);

  // Kinds count from 1 and rows from 0: kind 10 stands in row 9 of both lists. A configured class
  // name that matches no kind is passed over.
  for (int32_t kind = 1; kind <= kMonitorKinds; ++kind) {
    const int32_t row = kind - 1;
    for (int32_t id : {kIdGlobalClasses, kIdSubsystemClasses}) {
      settext(id, LogKindName(static_cast<uint32_t>(kind)), row);
      setmark(id, row, false);
    }
    for (const std::string &name : config.classes)
      if (name == LogKindName(static_cast<uint32_t>(kind))) {
        filters_.SetGlobal(static_cast<uint32_t>(kind), true);
        setmark(kIdGlobalClasses, row, true);
      }
  }
  for (const std::string &name : config.subsystems)
    addsubsystem(name);
  showform();
  // While this id is set, Log can tell the input's own start-up lines, which have no source and
  // come on this thread. The default id stored after Start equals that of no running thread, so
  // the collecting ends there.
  starting_.store(std::this_thread::get_id());
  inputStarted_ = input_->Start(this);
  starting_.store(std::thread::id());
  // Why the input failed is said whatever the kind filters.
  if (!inputStarted_)
    for (const std::string &text : startLines_)
      settext(kIdMessages, text.c_str(), -2);
  // No lock is needed: Log adds to this list only when it runs on the thread that is in this
  // constructor.
  startLines_.clear();
}

MainForm::~MainForm() {
  // The input calls into the window from its thread: it goes first.
  if (input_)
    input_->Stop();
  input_.reset();
  filters_.ClearSubsystems();
}

// The sender is left out here; it counts later, when Log passes it to the filters' Display.
bool MainForm::Accepted(const char *category, uint32_t kind, const char * /*source*/) {
  return filters_.Accepted(category, kind);
}

void MainForm::Log(const char * /*name*/, const LogRecord &record, const char *source) {
  if (!source && starting_.load() == std::this_thread::get_id())
    startLines_.push_back(record.text);
  // A hidden record goes on if it brought a log file error, so the failure is reported even when
  // no line is shown.
  std::string line, logError;
  const bool shown = filters_.Display(record, source, line);
  const bool logFailed = filters_.TakeLogError(logError);
  if (!shown && !logFailed)
    return;
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(queue_->lock);
    if (shown)
      queue_->lines.push_back(std::move(line));
    // Each call adds at most one line, so dropping one keeps the limit: with 100 waiting, the
    // 101st pushes out the oldest.
    if (queue_->lines.size() > kKeptLines)
      queue_->lines.pop_front();
    if (logFailed)
      queue_->logError = std::move(logError);
    // A batch posts once, at its end; a record on its own at once.
    post = !queue_->batching && TakePost();
  }
  // Posted after the lock is released, so the GUI thread does not run into it when it comes for
  // the lines.
  if (post)
    poster_.post(0, 0);
}

// Gives true once until usermsg resets the flag: three records logged before the GUI thread gets
// there make one post. With neither a line nor an error waiting, no post is made.
bool MainForm::TakePost() {
  if (queue_->posted || (queue_->lines.empty() && queue_->logError.empty()))
    return false;
  queue_->posted = true;
  return true;
}

// A post already on its way when the batch starts still takes whatever has been queued by then, as
// usermsg does not look at batching.
void MainForm::BeginBatch() {
  filters_.SetLogBatch(true);
  std::lock_guard<std::mutex> hold(queue_->lock);
  queue_->batching = true;
}

void MainForm::EndBatch() {
  // Ending the log's batch comes before TakeLogError, so that a write that fails only at this
  // point is still picked up and shown with the batch.
  filters_.SetLogBatch(false);
  std::string logError;
  const bool logFailed = filters_.TakeLogError(logError);
  bool post = false;
  {
    std::lock_guard<std::mutex> hold(queue_->lock);
    queue_->batching = false;
    if (logFailed)
      queue_->logError = std::move(logError);
    post = TakePost();
  }
  if (post)
    poster_.post(0, 0);
}

void MainForm::usermsg(intptr_t, intptr_t) {
  std::deque<std::string> lines;
  std::string logError;
  {
    // Taking the lines and resetting posted under one lock leaves no gap: a record queued later
    // finds the flag down and posts again. The controls are filled outside the lock, so the
    // input's thread is not held up.
    std::lock_guard<std::mutex> hold(queue_->lock);
    lines.swap(queue_->lines);
    logError.swap(queue_->logError);
    queue_->posted = false;
  }
  // The edit keeps the last 100 lines: of a longer run only those show.
  const size_t skip = lines.size() > kKeptLines ? lines.size() - kKeptLines : 0;
  for (size_t i = skip; i < lines.size(); ++i)
    settext(kIdMessages, lines[i].c_str(), -2);
  if (!logError.empty()) {
    // The file closed itself: the box says so, and the name may be changed.
    setnum(kIdLogFile, 0);
    enable(kIdLogFileName, true);
    settext(kIdMessages, logError.c_str(), -2);
  }
}

void MainForm::addsubsystem(const std::string &name) {
  filters_.AddSubsystem(name);
  settext(kIdSubsystems, name.c_str(), -1);
}

// The state goes into bits 16 and up as the overlay number: a marked row gets 0x5010000, an
// unmarked one 0x5000000.
void MainForm::setmark(int32_t id, int32_t row, bool on) {
  setnum(id, kRowImage | kRowOverlay | ((on ? 1 : 0) << 16), row);
}

// The name can be edited only while the file is closed, so the edit keeps showing the name of the
// open file. A failed open puts the box and the edit back to the closed state.
void MainForm::setlogfile(bool on) {
  if (on) {
    std::string error;
    if (!filters_.OpenLogFile(logFileName_, error)) {
      setnum(kIdLogFile, 0);
      enable(kIdLogFileName, true);
      // Said whatever the kind filters: the user ticked the box.
      settext(kIdMessages, error.c_str(), -2);
      return;
    }
    enable(kIdLogFileName, false);
  } else {
    filters_.CloseLogFile();
    enable(kIdLogFileName, true);
  }
}

bool MainForm::Action(int32_t id) {
  switch (id) {
  case 2:
    close();
    return true;
  case kIdClear:
    clear(kIdMessages);
    return true;
  case kIdSubsystemClasses:
    // A flip needs both a chosen subsystem and a chosen row. The mark is drawn from the state the
    // filters return, so the two cannot drift apart.
    if (!subsystem_.empty() && subsystemRow_ > 0) {
      const bool on = filters_.FlipSubsystem(subsystem_, static_cast<uint32_t>(subsystemRow_));
      setmark(kIdSubsystemClasses, subsystemRow_ - 1, on);
    }
    return true;
  case kIdGlobalClasses:
    if (globalRow_ > 0) {
      const bool on = filters_.FlipGlobal(static_cast<uint32_t>(globalRow_));
      setmark(kIdGlobalClasses, globalRow_ - 1, on);
    }
    return true;
  default:
    return Form::Action(id);
  }
}

bool MainForm::newselect(int32_t id, int32_t sx, int32_t select) {
  switch (id) {
  case kIdLogFile:
    setlogfile(select != 0);
    break;
  case kIdSubsystemClasses:
    // Stored as the kind, not the row: row 9 becomes 10. Action turns it back into a row when it
    // sets the mark.
    subsystemRow_ = select ? sx + 1 : -1;
    break;
  case kIdGlobalClasses:
    globalRow_ = select ? sx + 1 : -1;
    break;
  case kIdHold:
    filters_.SetHold(select != 0);
    break;
  default:
    break;
  }
  return true;
}

bool MainForm::newvalue(int32_t id, FormValue *value, int32_t /*sx*/) {
  // A missing value or text counts as empty, and a longer text is cut to 255 bytes.
  const std::string text = std::string(value && value->text() ? value->text() : "").substr(0, 255);
  switch (id) {
  case kIdLogFileName:
    // Only remembered here; the name is used the next time setlogfile opens the file.
    logFileName_ = text;
    break;
  case kIdIpFilter:
    filters_.SetIpFilter(text);
    break;
  case kIdMsgFilter:
    filters_.SetMsgFilter(text);
    break;
  case kIdSubsystems:
    // The one list of marks serves whichever subsystem is chosen, so every row is redrawn from the
    // flags of the new one.
    subsystem_ = text;
    for (int32_t kind = 1; kind <= kMonitorKinds; ++kind)
      setmark(kIdSubsystemClasses, kind - 1, filters_.SubsystemFlag(subsystem_, static_cast<uint32_t>(kind)));
    break;
  default:
    break;
  }
  return true;
}

bool PellowAppInit(const char *commandLine) {
  SetProgramName("pellow");
  std::string builtIn;
  // Copied into a string because the resource is a counted run of bytes, while LoadMonitorConfig
  // takes a pointer without a length; c_str adds the terminator. A missing or empty resource is
  // passed as null.
  if (const RcDataResource *data = ProgramResources().FindRcData(kMonitorConfigData))
    builtIn.assign(data->bytes.begin(), data->bytes.end());
  MonitorConfig config;
  if (!LoadMonitorConfig(commandLine, builtIn.empty() ? nullptr : builtIn.c_str(), config))
    return false;
  new MainForm(config);
  return true;
}
