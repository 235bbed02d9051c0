// AppSetItem: the 20 operations through which every Form operation by control
// id reaches its target (the dialog, its menu, its scroll bars or a control's
// wrapper); ScrollInfo, which tells a control's place in a scroll section;
// and the bases of the interfaces a control hands out with getcontrol.
#pragma once

#include <cstdint>

struct ScrlSectHeader;

/// Special values of the index sx shared by the operations by control id.
enum FormIndex : int32_t {
  kIndexLast = -1,   ///< the last element, the whole text, or "none"
  kIndexAppend = -2, ///< append
  kIndexAll = -3,    ///< all
};

/// Where a control stands in a scroll section; an ordinary control answers
/// for itself alone.
class ScrollInfo {
public:
  virtual ~ScrollInfo() = default;
  virtual int32_t id() = 0;
  virtual int32_t top() = 0;
  virtual int32_t len() = 0;
  virtual int32_t columns() = 0;
  virtual int32_t columnid(int32_t index) = 0;
  virtual bool keydown(int32_t key, int32_t controlId) = 0;
  virtual void focusline(int32_t controlId) = 0;
  /// Gives up the holder's claim; a control's own info deletes itself.
  virtual void release() = 0;
};

/// Base of the interfaces a control hands out through Form::getcontrol, and
/// of the callback interfaces the caller binds to it.
class FormControl {
public:
  virtual ~FormControl() = default;
};
class FormControlParent {
public:
  virtual ~FormControlParent() = default;
};

/// Every operation does nothing and answers 0 unless a target replaces it.
class AppSetItem {
public:
  virtual ~AppSetItem() = default;
  virtual void setheaders(const ScrlSectHeader *const * /*headers*/, int32_t /*extra*/) {}
  /// Palette indices {brush, text, background}.
  virtual void setcolors(const int32_t * /*triple*/, int32_t /*sx*/) {}
  virtual void setint64(int64_t /*value*/, int32_t /*sx*/) {}
  virtual void setnum(int32_t /*value*/, int32_t /*sx*/) {}
  virtual void setdouble(double /*value*/, int32_t /*sx*/) {}
  virtual void settext(const char * /*text*/, int32_t /*sx*/) {}
  virtual void setscheme(int32_t /*scheme*/, int32_t /*sx*/) {}
  /// Size in tenths of a point; style bits 1 bold, 2 italic, 4 underline, 8 strike-out.
  virtual void setfont(const char * /*face*/, int32_t /*size*/, int32_t /*style*/, int32_t /*sx*/) {}
  virtual void enable(bool /*flag*/, int32_t /*sx*/) {}
  virtual void show(bool /*flag*/, int32_t /*sx*/) {}
  virtual void move(int32_t /*x*/, int32_t /*y*/) {}
  virtual void resize(int32_t /*width*/, int32_t /*height*/) {}
  virtual void clear(int32_t /*sx*/) {}
  virtual void select(int32_t /*sx*/) {}
  virtual ScrollInfo *getscroll() { return nullptr; }
  virtual int32_t width() { return 0; }
  virtual int32_t height() { return 0; }
  virtual int32_t left(int32_t /*sx*/) { return 0; }
  virtual int32_t top(int32_t /*sx*/) { return 0; }
  virtual FormControl *getcontrol(FormControlParent * /*parent*/) { return nullptr; }
};
