// VSPageItemJS: the script objects of a generated viewer page, one writer
// class per item kind. Each writer formats its object as lines when it is
// made; ScriptText gives them joined. Every text taken from the page goes
// in as a script string, escaped so that it reads back as the same text.
//
//   VSPageItemJS: TextJS, LinkJS, GroupBoxJS, VSPointItemJS
//   VSPointItemJS: DnyTextJS, VSAnalogPointItemJS, VSDigitalPointItemJS
//   VSAnalogPointItemJS: BarGraphJS, HBarGraphJS, GaugeJS, NumericJS, SmallGraphJS
//   VSDigitalPointItemJS: DigitalJS, SpinnerJS, AlarmJS
//   DigitalJS: DigitalImgJS
//
// The history graph's objects (one per curve and the graph's own) come from
// HistGraphJS, which stands apart.
#pragma once

#include "webviewer/VSLineList.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class vItemCommon;
class vTextItemDef;
class vLinkItemDef;
class vPointItemDef;
class vDnyTextItemDef;
class vHistGraphItemDef;

class VSPageItemJS {
public:
  virtual ~VSPageItemJS() = default;
  VSPageItemJS(const VSPageItemJS &) = delete;
  VSPageItemJS &operator=(const VSPageItemJS &) = delete;
  /// The object's script, its lines joined.
  virtual std::string ScriptText() const { return lines_.Joined(); }

protected:
  explicit VSPageItemJS(const char *id) : id_(id ? id : "") {}
  /// "var <id> = {\n" and the id_name key.
  void Open();
  void Text(const char *key, std::string_view text);
  void Int(const char *key, long long value);
  void Float(const char *key, double value);
  void Flag(const char *key, bool value);
  /// The value written as it is ("%s : %s,\n").
  void Raw(const char *key, const std::string &value);
  /// "};\n".
  void Close() { lines_.AddLine("};\n"); }
  /// "<id><suffix>" with the id inserted as often as suffix asks ("%s").
  void Handler(const char *format);

  std::string id_;
  VSLineList lines_;
};

class TextJS : public VSPageItemJS {
public:
  TextJS(const char *id, const vTextItemDef &item);
};

class LinkJS : public VSPageItemJS {
public:
  LinkJS(const char *id, const vLinkItemDef &item);
};

class GroupBoxJS : public VSPageItemJS {
public:
  explicit GroupBoxJS(const char *id);
};

/// The fields every point item's object opens with.
class VSPointItemJS : public VSPageItemJS {
protected:
  VSPointItemJS(const char *id, const vPointItemDef &item);
  /// Ends the object with the handler lines and the final blank line.
  void End(std::initializer_list<const char *> handlers);
};

class DnyTextJS : public VSPointItemJS {
public:
  DnyTextJS(const char *id, const vDnyTextItemDef &item);
};

/// Adds the colours and thresholds of an analog display.
class VSAnalogPointItemJS : public VSPointItemJS {
protected:
  VSAnalogPointItemJS(const char *id, const vPointItemDef &item);
};

class VSDigitalPointItemJS : public VSPointItemJS {
protected:
  VSDigitalPointItemJS(const char *id, const vPointItemDef &item) : VSPointItemJS(id, item) {}
};

class BarGraphJS : public VSAnalogPointItemJS {
public:
  BarGraphJS(const char *id, const vPointItemDef &item);
};

class HBarGraphJS : public VSAnalogPointItemJS {
public:
  HBarGraphJS(const char *id, const vPointItemDef &item);
};

class GaugeJS : public VSAnalogPointItemJS {
public:
  GaugeJS(const char *id, const vPointItemDef &item);
};

class NumericJS : public VSAnalogPointItemJS {
public:
  NumericJS(const char *id, const vPointItemDef &item);
};

class SmallGraphJS : public VSAnalogPointItemJS {
public:
  SmallGraphJS(const char *id, const vPointItemDef &item);
};

class DigitalJS : public VSDigitalPointItemJS {
public:
  DigitalJS(const char *id, const vPointItemDef &item);
};

/// The image form of the digital item: its script is the plain one's.
class DigitalImgJS : public DigitalJS {
public:
  using DigitalJS::DigitalJS;
};

class SpinnerJS : public VSDigitalPointItemJS {
public:
  SpinnerJS(const char *id, const vPointItemDef &item);
};

class AlarmJS : public VSDigitalPointItemJS {
public:
  AlarmJS(const char *id, const vPointItemDef &item);
};

/// The history graph: an object per curve ("<id>Pnt<i>") and the graph's
/// own ("let <id>"), whose curve lists name them.
class HistGraphJS : public VSPageItemJS {
public:
  HistGraphJS(const char *id, const vHistGraphItemDef &item);
  /// (height x 600) / width - 271 on the stored size; 0 for a width of 0
  /// or less.
  static long long HeightAdder(int32_t width, int32_t height);
  /// ((height_adder + 125) x 40) / 300.
  static long long Band(long long heightAdder);
};

/// The device name read as a decimal number (leading spaces, a sign and
/// digits; 0 when it starts with none; held within the int range).
long long DeviceNumber(std::string_view name);
