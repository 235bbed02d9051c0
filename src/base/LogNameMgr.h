// LogNameMgr: the store of named text values behind the OEM configuration and
// the ".ini" settings files. It reads NAME=VALUE lines and "#define NAME
// VALUE" lines and writes NAME=VALUE lines. Names compare without regard to
// ASCII letter case; a name may hold several values, kept in the order they
// were added, and only Set replaces one.
//
// In the files the line feeds of a name or value are written as the byte
// 0xBB, which reading turns back into line feeds, so a value of several lines
// keeps its own line in the file. Reading takes 0xBB for a line feed only
// where it is no part of a UTF-8 character, so UTF-8 texts come back as
// written.
//
// A store has no lock: one thread at a time uses it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class LogNameMgr {
public:
  /// The byte that stands for a line feed inside a value in the files.
  static constexpr char kLineFeedMark = static_cast<char>(0xBB);

  virtual ~LogNameMgr() = default;

  /// Replaces the first value of the name, or adds the pair when the name has
  /// none. Returns the stored value (valid until the store changes).
  virtual const char *Set(const char *name, const char *text) = 0;
  /// Adds the value printed with "%f".
  virtual void AddFloat(const char *name, float value) = 0;
  /// Adds the value printed with "%d".
  virtual void AddInt(const char *name, int32_t value) = 0;
  /// Adds the pair after any values the name already holds.
  virtual void Add(const char *name, const char *text) = 0;

  /// Adds the NAME=VALUE lines of a text file; a file that cannot be opened
  /// changes nothing.
  virtual void Load(const char *path) = 0;
  /// Adds the NAME=VALUE lines of a text in memory. Only lines ended by a
  /// line feed count.
  virtual void LoadText(const char *text) = 0;
  /// Adds the name and value of every "#define NAME VALUE" line of a file.
  virtual void LoadDefines(const char *path) = 0;
  /// Writes every pair as NAME=VALUE lines through an AtomicFile, so the file
  /// holds either its old or its new lines. False (the old file untouched)
  /// when it cannot be written.
  virtual bool Save(const char *path) = 0;
  /// Writes the lines Save writes into a file the caller has opened. False
  /// when not everything was written.
  virtual bool Write(std::FILE *file) = 0;

  /// The value at that position among the name's values; "" (never null)
  /// when the name has fewer values. Valid until the store changes.
  virtual const char *Get(const char *name, int32_t index = 0) = 0;

  // The getters below answer false, and leave their outputs unchanged, when
  // the value is missing or blank (empty or only " ,\t\r\n").

  /// The leading decimal number of the value (0 when it has none).
  virtual bool GetInt(const char *name, int32_t &value, int32_t index = 0) = 0;
  /// The leading floating-point number of the value (0 when it has none).
  virtual bool GetFloat(const char *name, float &value, int32_t index = 0) = 0;
  /// True for "true" or "on" in any letter case, false for anything else.
  virtual bool GetBool(const char *name, bool &value, int32_t index = 0) = 0;
  /// A copy of the name's first value.
  virtual bool GetNew(const char *name, std::string &text) = 0;
  /// At most size - 1 characters of the value and a zero byte.
  virtual bool GetText(const char *name, char *buffer, int32_t size, int32_t index = 0) = 0;
  /// The value's comma-separated fields (as csvTokens splits them), at most
  /// count of them, replace the contents of texts.
  virtual bool GetList(const char *name, std::vector<std::string> &texts, int32_t count, int32_t index = 0) = 0;

  /// Number of pairs held.
  virtual int32_t Count() const = 0;
};

LogNameMgr *CreateLogNameMgr();
/// A store filled by Load(path).
LogNameMgr *CreateLogNameMgrFromFile(const char *path);
/// A store filled by LoadText(text).
LogNameMgr *CreateLogNameMgrFromText(const char *text);
