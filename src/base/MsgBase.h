// MsgBase: the logging base of nearly every class. Each object owns one log
// record whose category is its name and hands it to the process-wide
// application message manager, which decides what is wanted. Until the
// message manager starts, a do-nothing manager stands in and nothing is
// formatted or posted.
#pragma once

#include "base/LogRecord.h"

#include <cstdarg>
#include <cstdint>

/// The process-wide message manager's interface.
class ApplicationMsgMgr {
public:
  /// True when records of this kind and category are wanted.
  virtual bool Accept(uint32_t kind, const char *category) = 0;
  /// Takes a copy of the record; the caller may reuse it at once.
  virtual void Post(LogRecord *record) = 0;

protected:
  /// Managers are never deleted through this interface.
  ~ApplicationMsgMgr() = default;
};

/// Accepts nothing and posts nothing.
class ApplicationMsgMgrDoNothing : public ApplicationMsgMgr {
public:
  bool Accept(uint32_t, const char *) override { return false; }
  void Post(LogRecord *) override {}
};

/// Replaces the process-wide manager (null turns logging off); returns the
/// previous one. Meant for start-up and shutdown; any thread may log meanwhile.
ApplicationMsgMgr *SetApplicationMsgMgr(ApplicationMsgMgr *manager);
ApplicationMsgMgr *GetApplicationMsgMgr();

class MsgBase {
public:
  /// The category is the name (null: empty) cut to 31 characters, with the
  /// instance number appended when it is not -1 ("CommDefImpl" and 2 give
  /// "CommDefImpl2"). Posts a Create record.
  explicit MsgBase(const char *name, int instance = -1);
  /// A copy logs under the same category and posts its own Create record.
  MsgBase(const MsgBase &other);
  /// Assignment leaves the object's own record alone.
  MsgBase &operator=(const MsgBase &) { return *this; }
  /// Posts a Destroy record.
  virtual ~MsgBase();

  /// Formats and posts a message of the given kind when the manager accepts
  /// it; nothing is formatted otherwise. The text is cut to 255 characters.
  /// Returns true.
  bool Msg(uint32_t kind, const char *format, ...) __attribute__((format(printf, 3, 4)));
  void VMsg(uint32_t kind, const char *format, va_list args);
  /// Msg with kind kLogRMsg.
  bool RMsg(const char *format, ...) __attribute__((format(printf, 2, 3)));
  /// Posts the current record again with a fresh time, when accepted.
  void Repost();

  const LogRecord &Record() const { return record_; }

private:
  void PostLifecycle(uint32_t kind);
  void PostRecord();

  LogRecord record_;
};
