/*
 * Fills in an object's single log record and passes it to whichever manager is installed at that
 * moment. Construction, copying and destruction go through PostLifecycle, messages through VMsg,
 * and both end in PostRecord, which asks for acceptance, stamps the time and posts. The record is
 * reused, so it holds the last text written until another replaces it.
 */
#include "base/MsgBase.h"

#include "base/TextUtils.h"

#include <atomic>
#include <cstdio>

namespace {
// Constant-initialized, so objects built by other start-up initializers
// already find the do-nothing manager.
constinit ApplicationMsgMgrDoNothing doNothingManager;
constinit std::atomic<ApplicationMsgMgr *> theManager{&doNothingManager};
} // namespace

// One atomic exchange, so the returned manager is exactly the one replaced.
ApplicationMsgMgr *SetApplicationMsgMgr(ApplicationMsgMgr *manager) { return theManager.exchange(manager); }

ApplicationMsgMgr *GetApplicationMsgMgr() { return theManager.load(std::memory_order_acquire); }

MsgBase::MsgBase(const char *name, int instance) {
  record_.Blank();
  // The name is cut before the number is added, and the result is cut again: 30 letters and 123
  // leave room for just the 1.
  char category[LogRecord::kCategorySize];
  CopyText(category, name, sizeof category);
  if (instance == -1)
    CopyText(record_.category, category, sizeof record_.category);
  else
    FormatText(record_.category, sizeof record_.category, "%s%d", category, instance);
  PostLifecycle(kLogCreate);
}

MsgBase::MsgBase(const MsgBase &other) {
  record_.Blank();
  CopyText(record_.category, other.record_.category, sizeof record_.category);
  PostLifecycle(kLogCreate);
}

MsgBase::~MsgBase() { PostLifecycle(kLogDestroy); }

void MsgBase::PostLifecycle(uint32_t kind) {
  record_.kind = kind;
  FormatText(record_.text, sizeof record_.text, "(%llx)",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
  PostRecord();
}

void MsgBase::PostRecord() {
  ApplicationMsgMgr *manager = GetApplicationMsgMgr();
  if (!manager || !manager->Accept(record_.kind, record_.category))
    return;
  record_.time = UtcFileTimeNow();
  manager->Post(&record_);
}

// Asking before formatting keeps a refused message's text and kind out of the record; an accepted
// one is asked about again in PostRecord.
void MsgBase::VMsg(uint32_t kind, const char *format, va_list args) {
  ApplicationMsgMgr *manager = GetApplicationMsgMgr();
  if (!manager || !manager->Accept(kind, record_.category))
    return;
  FormatTextV(record_.text, sizeof record_.text, format, args);
  record_.kind = kind;
  PostRecord();
}

bool MsgBase::Msg(uint32_t kind, const char *format, ...) {
  va_list args;
  va_start(args, format);
  VMsg(kind, format, args);
  va_end(args);
  return true;
}

bool MsgBase::RMsg(const char *format, ...) {
  va_list args;
  va_start(args, format);
  VMsg(kLogRMsg, format, args);
  va_end(args);
  return true;
}

void MsgBase::Repost() { PostRecord(); }
