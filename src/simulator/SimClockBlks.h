// The simulation of the blocks that look at the world outside the program:
// the weekly clock (CLK) and the start/end schedule (SCH) on the local time,
// the real-time clock fields (RTC), the system values of a device (SYS, and
// its form for the PC-hosted network device) and the e-mail block (EM), which
// really hands its mail to the program's e-mailer when its trigger fires.
//
// Local time is the run-time clock's (RTClock::LocalNow), so tests fix it.
// Weekdays of CLK and SCH count from Monday 0 to Sunday 6.
#pragma once

#include "base/FileTime.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/ValueFormat.h"
#include "simulator/SimBlk.h"
#include "simulator/SimBlkSupport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>


/// The local time now, on the run-time clock.
SYSTEMTIME SimLocalTimeNow();
/// The weekday of a local time with Monday 0 and Sunday 6.
inline int32_t SimWeekdayFromMonday(const SYSTEMTIME &time) { return time.wDayOfWeek == 0 ? 6 : time.wDayOfWeek - 1; }

/// CLK: on in the quarter hours of the day profile chosen at creation (the
/// highest-numbered profile whose day flag names today).
class CLKSimBlkImpl final : public SimBlkImpl {
public:
  CLKSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;
  /// The profile in use, -1 for none.
  int32_t Profile() const { return profile; }

private:
  SYSTEMTIME localTime;
  ClockEntry entries[CLKFncBlkDef::kEntries];
  int32_t profile = -1;
  int32_t refreshCount = 0;
};

/// SCH: on from the start minute to the end minute (both included) of the
/// weekday; never on a day whose end is below its start.
class SCHSimBlkImpl final : public SimBlkImpl {
public:
  SCHSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SYSTEMTIME localTime;
  int32_t weekday = 0;
  int32_t start[SCHFncBlkDef::kDays] = {};
  int32_t end[SCHFncBlkDef::kDays] = {};
  int32_t refreshCount = 22; // the first pass reads the time
};

/// RTC: one field of the local time, read every pass.
class RTCSimBlkImpl final : public SimBlkImpl {
public:
  RTCSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  int32_t field = 0;
};

/// SYS: the device address and the loop times of the simulated passes.
/// The PC-hosted network device's form (vexo) gives its memory growth under
/// code 3 and 0.0 for the codes it does not know.
class SYSSimBlkImpl : public SimBlkImpl {
public:
  SYSSimBlkImpl(DeviceDef &device, int32_t index) : SYSSimBlkImpl(device, index, false) {}
  bool Execute(SimValues values) override;

protected:
  SYSSimBlkImpl(DeviceDef &device, int32_t index, bool vexo);

private:
  bool vexo;
  int32_t code = 0;
  int32_t deviceAddress = 0;
  SimStopWatch watch;
  float averageMs;
  float maxMs = 0.0f;
};

class VexoSYSSimBlkImpl final : public SYSSimBlkImpl {
public:
  VexoSYSSimBlkImpl(DeviceDef &device, int32_t index) : SYSSimBlkImpl(device, index, true) {}
};

/// The serial number of the network controller the e-mail block sends from
/// (0, the PC host's, until the cloud link tells it). The hook is read when
/// an EM block is made; null puts the default back.
void SetEmailSerialNumberHook(std::function<int32_t()> hook);
/// The sender address of the e-mail block: "VexoSN%04d" at the devices'
/// mail domain.
std::string EmailSenderAddress(int32_t serialNumber);

/// One value of the e-mail text: a block's name with the texts that replace
/// its token.
struct EmailTokenValue {
  std::string name;
  std::string value;
  std::string units;
};

/// The e-mail text: for every block in order, each "%<name>" in what is
/// left of the message becomes " value units " (head, value, units and rest
/// joined by single spaces). Text put in is never searched again, so a
/// value or units text holding a token cannot loop, and the result keeps at
/// most message length + 255 characters.
std::string EmailReplaceTokens(const std::string &message, const std::vector<EmailTokenValue> &blocks);

/// EM: on an edge of the trigger, mails the message with the block values
/// in it to the recipient; each accepted mail adds 1 to the output.
class EMSimBlkImpl final : public SimBlkImpl {
public:
  EMSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

  const std::string &Sender() const { return sender; }
  /// The text that would go out with the values now (before URL encoding).
  std::string MessageWith(SimValues values);

private:
  /// What the message needs of each block of the device, in block order.
  struct BlockText {
    std::string name;
    bool digital = false;
    ValueFormat format;
  };

  SimLinkInput trigger;
  SimEdge triggerEdge;
  std::vector<BlockText> blocks;
  std::string messageText;
  std::string recipient;
  std::string subject;
  std::string sender;
};
