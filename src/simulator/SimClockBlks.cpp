// The clock, schedule, real-time clock, system value and e-mail blocks.
#include "simulator/SimClockBlks.h"

#include "base/ProcessMemory.h"
#include "base/TextEscape.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "net/Emailer.h"
#include "project/DeviceDef.h"
#include "runtime/RTClock.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

// The mail domain the simulated controllers send from.
constexpr const char kEmailSenderDomain[] = "devices.quillon.invalid";
// The tag the e-mailer files the block's mails under.
constexpr const char kEmailBlockTag[] = "EMBLK";
// Room the inserted values may add to the message.
constexpr size_t kEmailGrowth = 256;
// A clock or schedule re-reads the time when its count has passed this.
constexpr int32_t kClockRefreshPasses = 20;

// A static inside a function is built on first use, so the hook can be set even while other static
// objects are still being constructed. EmailHook relies on the same rule.
std::mutex &EmailHookMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<int32_t()> &EmailHook() {
  static std::function<int32_t()> hook;
  return hook;
}

// Returns 0 while no hook is set. The hook runs with the mutex held, so it must not call
// SetEmailSerialNumberHook, which takes the same mutex.
int32_t EmailSerialNumber() {
  std::lock_guard<std::mutex> hold(EmailHookMutex());
  return EmailHook() ? EmailHook()() : 0;
}

} // namespace

SYSTEMTIME SimLocalTimeNow() {
  SYSTEMTIME time;
  FileTimeToSystemTime(static_cast<FILETIME>(GetRTClock().LocalNow()), time);
  return time;
}

// --- CLK ---------------------------------------------------------------------

CLKSimBlkImpl::CLKSimBlkImpl(DeviceDef &device, int32_t index) : SimBlkImpl(device, index), localTime(SimLocalTimeNow()) {
  if (const CLKFncBlkDef *def = DefinitionAs<CLKFncBlkDef>())
    for (int i = 0; i < CLKFncBlkDef::kEntries; ++i)
      entries[i] = def->Entries[i];
  // The highest-numbered profile naming today's weekday, chosen once.
  const int32_t day = SimWeekdayFromMonday(localTime);
  for (int32_t i = 0; i < CLKFncBlkDef::kEntries; ++i)
    if (entries[i].Days[day])
      profile = i;
}

bool CLKSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  // The old count is compared before it is raised. After a reset the next 21 passes see 0 to 20
  // and keep the cached time; the 22nd sees 21 and reads the clock again.
  if (refreshCount++ > kClockRefreshPasses) {
    refreshCount = 0;
    localTime = SimLocalTimeNow();
  }
  // Quarter hours since midnight, 0 to 95: 13:50 gives 13 * 4 + 3 = 55.
  const int slot = localTime.wHour * 4 + localTime.wMinute / 15;
  // The profile test comes first, so entries is not indexed when no profile names the day.
  output = SimDigital(profile >= 0 && entries[profile].Schedule.Slot(slot) != 0);
  return SimBlkImpl::Execute(values);
}

// --- SCH ---------------------------------------------------------------------

SCHSimBlkImpl::SCHSimBlkImpl(DeviceDef &device, int32_t index) : SimBlkImpl(device, index) {
  if (const SCHFncBlkDef *def = DefinitionAs<SCHFncBlkDef>())
    for (int i = 0; i < SCHFncBlkDef::kDays; ++i) {
      start[i] = def->Start[i];
      end[i] = def->End[i];
    }
}

bool SCHSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  if (refreshCount++ > kClockRefreshPasses) {
    refreshCount = 0;
    localTime = SimLocalTimeNow();
    // The weekday is renewed together with the time, so the schedule moves on to the next day's
    // start and end after midnight, at the next refresh.
    weekday = SimWeekdayFromMonday(localTime);
  }
  const int32_t minute = localTime.wHour * 60 + localTime.wMinute;
  // Both ends count as on. With start 480 and end 1020 the output is 1 from 08:00 until 17:00 has
  // passed, and a start later than its end gives 0 all day.
  output = SimDigital(start[weekday] <= minute && minute <= end[weekday]);
  return SimBlkImpl::Execute(values);
}

// --- RTC ---------------------------------------------------------------------

RTCSimBlkImpl::RTCSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), field(SimParam(DefinitionAs<RTCFncBlkDef>(), &RTCFncBlkDef::Field)) {}

bool RTCSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  // Read afresh on each pass, without the refresh count of the clock and schedule, because the
  // seconds have to move. One reading serves the whole switch, so hour, minute and second belong
  // to the same moment.
  const SYSTEMTIME t = SimLocalTimeNow();
  switch (field) {
  case 0: output = t.wYear; break;
  case 1: output = t.wMonth; break;
  case 2: output = t.wDay; break;
  case 3: output = t.wHour; break;
  case 4: output = t.wMinute; break;
  case 5: output = t.wSecond; break;
  // SYSTEMTIME counts weekdays from Sunday as 0, unlike the Monday-based index that the clock and
  // schedule blocks use.
  case 6: output = t.wDayOfWeek; break;
  case 7: output = static_cast<float>(t.wHour * 60 + t.wMinute); break;
  case 8: output = static_cast<float>(t.wHour * 3600 + t.wMinute * 60 + t.wSecond); break;
  default: output = 0.0f; break;
  }
  return SimBlkImpl::Execute(values);
}

// --- SYS ---------------------------------------------------------------------

SYSSimBlkImpl::SYSSimBlkImpl(DeviceDef &device, int32_t index, bool vexo_)
    : SimBlkImpl(device, index), vexo(vexo_), code(SimParam(DefinitionAs<SYSFncBlkDef>(), &SYSFncBlkDef::SysIndex)),
      deviceAddress(device.GetAddress()), averageMs(vexo_ ? 0.0f : -1.0f) {
  // Starts the first interval at construction, so the first pass measures the time since then.
  watch.Restart();
}

bool SYSSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  // Reading restarts the watch, so ms is the time since the last pass that got this far. Passes in
  // manual return earlier and leave the watch running.
  const auto ms = static_cast<float>(watch.Seconds(true) * 1000.0);
  if (ms > maxMs)
    maxMs = ms;
  // -1 marks an average not yet begun. Seeding it makes a first interval of 20 average to 20; with
  // vexo the average starts at 0 and the same interval gives 10.
  if (!vexo && averageMs == -1.0f)
    averageMs = ms;
  // Each new interval weighs as much as all earlier ones together: 20, then 40, gives 30, and
  // another 40 gives 35.
  averageMs = (averageMs + ms) / 2.0f;
  switch (code) {
  case 0: output = static_cast<float>(deviceAddress); break;
  case 1: output = averageMs; break;
  case 2: output = maxMs; break;
  case 3: output = vexo ? static_cast<float>(PrivateBytesGrowth()) / 1000.0f : ms / 1000.0f; break;
  case 4: output = vexo ? 0.0f : 1.0f; break;
  case 5:
  case 6:
  case 7: output = 0.0f; break;
  default:
    // Without vexo, an unlisted code leaves output as it was.
    if (vexo)
      output = 0.0f;
    break;
  }
  return SimBlkImpl::Execute(values);
}

// --- EM ----------------------------------------------------------------------

void SetEmailSerialNumberHook(std::function<int32_t()> hook) {
  // Blocks build their sender address when they are made, so a new hook affects only those made
  // afterwards.
  std::lock_guard<std::mutex> hold(EmailHookMutex());
  EmailHook() = std::move(hook);
}

std::string EmailSenderAddress(int32_t serialNumber) {
  char text[128];
  // The number is padded to at least four digits and longer ones are kept whole: 42 gives
  // VexoSN0042.
  std::snprintf(text, sizeof text, "VexoSN%04d@%s", serialNumber, kEmailSenderDomain);
  return text;
}

// The text is kept as pieces: those of the message, where tokens are still
// looked for, and those put in, which are never searched again.
std::string EmailReplaceTokens(const std::string &message, const std::vector<EmailTokenValue> &blocks) {
  struct Piece {
    std::string text;
    bool searchable;
  };
  std::vector<Piece> pieces{{message, true}};
  for (const EmailTokenValue &block : blocks) {
    const std::string token = "%" + block.name;
    std::vector<Piece> next;
    next.reserve(pieces.size());
    for (Piece &piece : pieces) {
      if (!piece.searchable) {
        next.push_back(std::move(piece));
        continue;
      }
      std::string rest = std::move(piece.text);
      // Splits the piece at each token. For block T with value 21.5 and units F, "Now %T!" becomes
      // "Now ", " 21.5 F " and "!"; the first and last stay searchable for the blocks that follow.
      for (size_t at; (at = rest.find(token)) != std::string::npos;) {
        next.push_back({rest.substr(0, at), true});
        next.push_back({" " + block.value + " " + block.units + " ", false});
        rest.erase(0, at + token.size());
      }
      next.push_back({std::move(rest), true});
    }
    pieces = std::move(next);
  }
  std::string text;
  const size_t room = message.size() + kEmailGrowth - 1;
  for (const Piece &piece : pieces) {
    // The loop stops once text reaches room, so this subtraction cannot go below zero. The result
    // is at most 255 characters longer than the message.
    text.append(piece.text, 0, room - text.size());
    if (text.size() >= room)
      break;
  }
  return text;
}

EMSimBlkImpl::EMSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), trigger(device, SimParam(DefinitionAs<EMFncBlkDef>(), &EMFncBlkDef::Trigger).Text()),
      triggerEdge(SimParam(DefinitionAs<EMFncBlkDef>(), &EMFncBlkDef::TriggerEdge) != 0),
      sender(EmailSenderAddress(EmailSerialNumber())) {
  if (const EMFncBlkDef *def = DefinitionAs<EMFncBlkDef>()) {
    // Each text ends within its field, even when a damaged record filled it.
    recipient.assign(def->To, strnlen(def->To, 255));
    subject.assign(def->Subject, strnlen(def->Subject, 255));
    messageText.assign(def->Message, strnlen(def->Message, sizeof def->Message - 1));
  }
  output = 0.0f;
  const int32_t count = device.BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    BlockText block;
    if (RefHolder<FncBlkDef> def = device.GetBlock(i)) {
      block.name = def->GetName();
      block.digital = def->IsDigital();
      block.format = def->Format;
    }
    // A block without a definition still gets an empty record, because MessageWith uses the
    // position in this list as the index into the value array.
    blocks.push_back(std::move(block));
  }
}

std::string EMSimBlkImpl::MessageWith(SimValues values) {
  std::vector<EmailTokenValue> texts;
  texts.reserve(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    const BlockText &block = blocks[i];
    const float value = SimEntry(values, static_cast<int32_t>(i));
    EmailTokenValue text{block.name, "", block.format.GetUnits()};
    if (block.digital) {
      text.value = SimTruth(value) ? "ON" : "OFF";
    } else {
      char number[ValueFormat::kTextSize];
      // The last argument asks for state names when the format has any.
      block.format.ValueText(number, sizeof number, value, !block.format.GetStates().empty());
      text.value = number;
    }
    texts.push_back(std::move(text));
  }
  return EmailReplaceTokens(messageText, texts);
}

bool EMSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  const std::optional<float> x = trigger.Read(values);
  // The detector moves only when the trigger is readable. A trigger already on at the first
  // reading sends nothing.
  if (x && triggerEdge.Detect(SimTruth(*x))) {
    const std::string text = MessageWith(values);
    // The encoded copies belong to these pointers and have to live until Send returns.
    const std::unique_ptr<char[]> body = UrlEncode(text.c_str());
    const std::unique_ptr<char[]> to = UrlEncode(recipient.c_str());
    const std::unique_ptr<char[]> from = UrlEncode(sender.c_str());
    const std::unique_ptr<char[]> about = UrlEncode(subject.c_str());
    const char *error = "";
    // The output counts mails sent, continuing from the block's own entry. The first trigger
    // reading is never an edge, so an earlier pass has already stored a number there. A failed
    // send leaves the count alone and is not repeated until the next edge.
    if (GetEmailer()->Send(body.get(), to.get(), from.get(), about.get(), kEmailBlockTag, sender.c_str(), &error))
      output = SimEntry(values, valueIndex) + 1.0f;
    else
      Msg(kLogErr, "EMAIL Error%s", error ? error : "");
  }
  return SimBlkImpl::Execute(values);
}
