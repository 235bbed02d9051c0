/*
 * Writes the JavaScript objects that describe a page's items, with the constructors doing all the
 * work. Open starts an object literal, key lines follow, Close ends it and the handler assignments
 * come after. For point items the base constructors write the shared keys first and leave the
 * literal open; the concrete class adds its own keys and finishes with End. The history graph
 * instead writes one object per curve and then a graph object that refers to them.
 */
#include "webviewer/VSPageItemJS.h"

#include "base/sTokens.h"
#include "pages/vPageItemDef.h"
#include "webviewer/PageText.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The pieces of a text between CR and LF characters, empty ones left out.
std::vector<std::string> SplitScriptLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Runs one step past the last character, so a final piece without a line end is added too; the
  // size test comes first and keeps text[i] in range. "a\r\n\nb" gives "a" and "b".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      if (i > start)
        lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// Brings a double into int range before converting, since converting a value the target type
// cannot hold is undefined. NaN gives 0, and a fraction is dropped towards zero: 27.5 becomes 27.
long long ScriptIntOf(double value) {
  if (std::isnan(value))
    return 0;
  if (value >= static_cast<double>(INT_MAX))
    return INT_MAX;
  if (value <= static_cast<double>(INT_MIN))
    return INT_MIN;
  return static_cast<long long>(value);
}

// The text item's style keys, shared with the dnytext item.
void AddTextStyleKeys(VSLineList &lines, int32_t fontSize, uint8_t bold, int32_t red, int32_t green, int32_t blue) {
  // Font size 11 gives 27.5 and is written as 27. The product is taken in double, so a huge size
  // is clamped and does not overflow.
  const long long size = ScriptIntOf(static_cast<double>(fontSize) * 2.5);
  lines.AddLine("%s : \"%lld\",\n", "textsize", size);
  lines.AddLine("%s : \"%s\",\n", "textbold", bold ? "true" : "false");
  lines.AddLine("%s : \"rgb(%d,%d,%d)\",\n", "textrgb", red, green, blue);
}

// Indexed modulo 8, so a ninth curve is black again. Analog and digital curves are counted apart,
// and the first of each kind is black.
const char *const kCurveColors[] = {"black", "blue", "green", "red", "orange", "purple", "cyan", "brown"};

} // namespace

// Reads a number the way atoi does, but with defined results for text out of range: leading white
// space, one optional sign, then digits up to the first other character. "12A" gives 12, " -7x"
// gives -7, and text without leading digits gives 0.
long long DeviceNumber(std::string_view name) {
  size_t i = 0;
  while (i < name.size() && (name[i] == ' ' || (name[i] >= '\t' && name[i] <= '\r')))
    ++i;
  bool negative = false;
  // The postfix step moves past either sign; just a minus makes the number negative.
  if (i < name.size() && (name[i] == '-' || name[i] == '+'))
    negative = name[i++] == '-';
  long long value = 0;
  // The cap after each digit keeps the next multiplication by ten far from overflow, however long
  // the text. It lies one above INT_MAX so that a negated value can still reach INT_MIN; the final
  // clamp brings a positive one back to 2147483647.
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
    value = std::min<long long>(value * 10 + (name[i] - '0'), 1LL + INT_MAX);
  value = negative ? -value : value;
  return std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value));
}

// Leaves the literal open, so a Close has to follow. The id is written as a bare variable name and
// must be a valid script identifier.
void VSPageItemJS::Open() {
  lines_.AddLine("var %s = {\n", id_.c_str());
  Text("id_name", id_);
}

// The value is escaped here, so callers pass plain text; the key is written as it is.
void VSPageItemJS::Text(const char *key, std::string_view text) {
  lines_.AddLine("%s : \"%s\",\n", key, ScriptStringBody(text).c_str());
}

void VSPageItemJS::Int(const char *key, long long value) { lines_.AddLine("%s : %lld,\n", key, value); }

void VSPageItemJS::Float(const char *key, double value) { Raw(key, ScriptFloat(value)); }

void VSPageItemJS::Flag(const char *key, bool value) { lines_.AddLine("%s : %s,\n", key, value ? "true" : "false"); }

// Writes the value as script source without escaping. Callers building arrays must therefore
// escape the strings inside them first.
void VSPageItemJS::Raw(const char *key, const std::string &value) {
  lines_.AddLine("%s : %s,\n", key, value.c_str());
}

// The format may hold one or two %s: printf ignores arguments left over, so the id is passed twice
// in either case.
void VSPageItemJS::Handler(const char *format) {
  // Every handler line names the object once or twice.
  lines_.AddLine(format, id_.c_str(), id_.c_str());
}

TextJS::TextJS(const char *id, const vTextItemDef &item) : VSPageItemJS(id) {
  Open();
  Text("textvalue", FieldText(item.Text));
  AddTextStyleKeys(lines_, item.FontSize, item.Bold, item.Red, item.Green, item.Blue);
  Close();
  Handler("%s.Init = Text_Init;\n");
  lines_.AddLine("\n");
}

// The target passes through SafeLinkTarget first, and Text then escapes the result for the script
// string.
LinkJS::LinkJS(const char *id, const vLinkItemDef &item) : VSPageItemJS(id) {
  Open();
  Text("linkname", FieldText(item.LinkName));
  Text("linkurl", SafeLinkTarget(FieldText(item.LinkTarget)));
  Close();
  Handler("%s.Init = Link_Init;\n");
  lines_.AddLine("\n");
}

GroupBoxJS::GroupBoxJS(const char *id) : VSPageItemJS(id) {
  Open();
  Close();
  lines_.AddLine("\n");
}

// Writes the keys shared by the point items and returns with the literal still open for the
// derived constructor, which must call End.
VSPointItemJS::VSPointItemJS(const char *id, const vPointItemDef &item) : VSPageItemJS(id) {
  const vItemCommon &c = item.Common;
  Open();
  Text("ctrl", FieldText(c.PointPath.controller));
  Text("comm", FieldText(c.PointPath.comm));
  Int("dev", DeviceNumber(FieldText(c.PointPath.device)));
  Text("name", FieldText(c.PointPath.point));
  Text("descText", FieldText(c.Description));
  Text("units", FieldText(c.Units));
  // The format index as stored, not its decimals: the page script looks
  // them up, as it does for the objects of earlier pages and hosted sites.
  Int("dp", c.Decimals);
  Text("lable", FieldText(c.Label));
  Float("minv", c.Minimum);
  Float("maxv", c.Maximum);
  Float("deltav", static_cast<double>(c.Maximum - c.Minimum));
  Flag("readonly", c.ReadOnly);
  Flag("nodecoration", c.NoDecoration);
  Flag("hidewhenoff", c.HideWhenOff);
  Flag("autoscale", c.AutoScale);
}

// Closes the literal before the handlers, as those are separate statements assigning to the
// finished object. They appear in the order given.
void VSPointItemJS::End(std::initializer_list<const char *> handlers) {
  Close();
  for (const char *handler : handlers)
    Handler(handler);
  lines_.AddLine("\n");
}

DnyTextJS::DnyTextJS(const char *id, const vDnyTextItemDef &item) : VSPointItemJS(id, item) {
  AddTextStyleKeys(lines_, item.FontSize, item.Bold, item.Red, item.Green, item.Blue);
  // Value and text pairs, one a line. The value is written as a number, so
  // a line whose value is not a decimal number is left out.
  std::string table = "[";
  for (const std::string &line : SplitScriptLines(FieldText(item.StateTexts))) {
    csvTokens fields(line.c_str());
    // A line with one field or with three is skipped, not an error; the other lines still go into
    // the table.
    if (fields.Count() != 2)
      continue;
    const std::string value = ScriptDecimal(fields.Token(0));
    if (value.empty())
      continue;
    // "1,Open" adds {v:1, txt:"Open"}, to the table. The comma after the last pair is harmless, as
    // a script array literal ignores one trailing comma.
    table += "{v:" + value + ", txt:\"" + ScriptStringBody(fields.Token(1)) + "\"},";
  }
  table += "]";
  Raw("txttable", table);
  End({"%s.Init = DnyText_Init;\n", "%s.UpdateValue = DnyText_UpdateValue;\n"});
}

// Adds the colour and threshold keys and still leaves the object open for the concrete class.
VSAnalogPointItemJS::VSAnalogPointItemJS(const char *id, const vPointItemDef &item) : VSPointItemJS(id, item) {
  const vColorSet &colors = item.Common.Colors;
  Int("color1", colors.Color1);
  Int("color2", colors.Color2);
  Int("color3", colors.Color3);
  Float("threshold1", colors.Threshold1);
  Float("threshold2", colors.Threshold2);
}

BarGraphJS::BarGraphJS(const char *id, const vPointItemDef &item) : VSAnalogPointItemJS(id, item) {
  // The mouse handler uses both id arguments: the first names the object that gets the function,
  // the second is passed to the click routine when it runs.
  End({"%s.UpdateValue = BarGraph_UpdateValue;\n", "%s.Init = BarGraph_Init;\n",
       "%s.MouseUpEvent = function(e) { BarGraph_MouseClick(e, %s); };\n"});
}

HBarGraphJS::HBarGraphJS(const char *id, const vPointItemDef &item) : VSAnalogPointItemJS(id, item) {
  // Has its own update and init routines but shares the click routine with the other bar graph.
  End({"%s.UpdateValue = HBarGraph_UpdateValue;\n", "%s.Init = HBarGraph_Init;\n",
       "%s.MouseUpEvent = function(e) { BarGraph_MouseClick(e, %s); };\n"});
}

GaugeJS::GaugeJS(const char *id, const vPointItemDef &item) : VSAnalogPointItemJS(id, item) {
  End({"%s.UpdateValue =  Gauge_UpdateValue;\n", "%s.Init =  Gauge_Init;\n",
       "%s.MouseUpEvent = function(e) { Gauge_MouseClick(e, %s); };\n"});
}

NumericJS::NumericJS(const char *id, const vPointItemDef &item) : VSAnalogPointItemJS(id, item) {
  End({"%s.UpdateValue = Numeric_UpdateValue;\n", "%s.MouseUpEvent = function(e) { Numeric_MouseClick(e, %s); };\n",
       "%s.Init = Numeric_Init;\n"});
}

// A span of 90 gives 1.5 and is written as 2, while 89 gives 1. There is no update handler, just
// the init one.
SmallGraphJS::SmallGraphJS(const char *id, const vPointItemDef &item) : VSAnalogPointItemJS(id, item) {
  // Minutes to the nearest whole one, halves away from zero.
  Int("minutes", ScriptIntOf(std::round(static_cast<double>(item.Common.Span) / 60.0)));
  End({"%s.Init = HistOne_Init;\n"});
}

DigitalJS::DigitalJS(const char *id, const vPointItemDef &item) : VSDigitalPointItemJS(id, item) {
  End({"%s.UpdateValue = Digital_UpdateValue;\n", "%s.MouseUpEvent = function(e) { Digital_MouseClick(e, %s); };\n",
       "%s.Init = Digital_Init;\n"});
}

SpinnerJS::SpinnerJS(const char *id, const vPointItemDef &item) : VSDigitalPointItemJS(id, item) {
  End({"%s.UpdateValue = Spinner_UpdateValue;\n", "%s.MouseUpEvent = function(e) { Spinner_MouseClick(e, %s); };\n",
       "%s.Init = Spinner_Init;\n"});
}

AlarmJS::AlarmJS(const char *id, const vPointItemDef &item) : VSDigitalPointItemJS(id, item) {
  Flag("slientalarm", item.Common.SilentAlarm);
  std::string labels = "[";
  const std::vector<std::string> lines = SplitScriptLines(FieldText(item.Common.AlarmLabels));
  // Takes at most three labels. Empty lines were already left out by the split, so later labels
  // move up: "a\n\nb" gives a and b as the first two.
  for (size_t i = 0; i < lines.size() && i < 3; ++i)
    labels += "\"" + ScriptStringBody(lines[i]) + "\", ";
  labels += "]";
  Raw("alarmlable", labels);
  End({"%s.UpdateValue = Alarm_UpdateValue;\n", "%s.Init = Alarm_Init;\n"});
}

// Scales the height to a width of 600 and subtracts 271: 600 by 300 gives 29, 800 by 600 gives 450
// - 271 = 179. Multiplying in long long before dividing avoids overflow and early rounding. A
// width of 0 or less returns 0 and avoids the division.
long long HistGraphJS::HeightAdder(int32_t width, int32_t height) {
  if (width <= 0)
    return 0;
  return static_cast<long long>(height) * 600 / width - 271;
}

// Integer division drops the fraction: an adder of 29 gives 6160 / 300 = 20, and 179 gives 40.
long long HistGraphJS::Band(long long heightAdder) { return (heightAdder + 125) * 40 / 300; }

HistGraphJS::HistGraphJS(const char *id, const vHistGraphItemDef &item) : VSPageItemJS(id) {
  const long long heightAdder = HeightAdder(item.Width, item.Height);
  const long long band = Band(heightAdder);
  std::string analog = "[";
  std::string digital = "[";
  int analogCount = 0;
  int digitalCount = 0;
  // The curve objects come before the graph object, because its two arrays list them by bare
  // variable name and are evaluated where they stand.
  for (int32_t i = 0; i < item.CurveCount(); ++i) {
    const vItemCommon &c = item.Curves[static_cast<size_t>(i)];
    char name[96];
    // The graph's id with the curve's index over all curves, such as "itemID0003Pnt0", so analog
    // and digital curves cannot clash.
    std::snprintf(name, sizeof name, "%sPnt%d", id_.c_str(), i);
    lines_.AddLine("var %s = {\n", name);
    Text("ctrl", FieldText(c.PointPath.controller));
    Text("comm", FieldText(c.PointPath.comm));
    Int("dev", DeviceNumber(FieldText(c.PointPath.device)));
    Text("name", FieldText(c.PointPath.point));
    Text("descText", FieldText(c.Description));
    Text("units", FieldText(c.Units));
    Int("dp", c.Decimals);
    Text("lable", FieldText(c.Label));
    Flag("readonly", c.ReadOnly);
    if (c.Digital) {
      // Digital curves are stacked in bands of 2.5 below each other.
      const double shift = 2.5 * digitalCount;
      // Both ends move down by the same shift, so the range stays one band wide. With a band of 20
      // the second digital curve runs from -2.5 to 17.5.
      Float("minv", -shift);
      Float("maxv", static_cast<double>(band) - shift);
      Int("deltav", band);
      Flag("digital", true);
      Text("color", kCurveColors[digitalCount % 8]);
      ++digitalCount;
      digital += std::string(name) + ", ";
    } else {
      Float("minv", c.Minimum);
      Float("maxv", c.Maximum);
      Float("deltav", static_cast<double>(c.Maximum - c.Minimum));
      Flag("digital", false);
      Text("color", kCurveColors[analogCount % 8]);
      ++analogCount;
      analog += std::string(name) + ", ";
    }
    Close();
  }
  analog += "]";
  digital += "]";
  // Written directly and not through Open, because this object is declared with let and carries
  // its id under the key "name".
  lines_.AddLine("let %s = {\n", id_.c_str());
  Text("name", id_);
  const double minutes = item.Span / 60.0;
  // At least 5 minutes. The fraction is dropped here, unlike in the small graph: a span of 630
  // gives 10, and 90 gives 1, which is raised to 5.
  Int("home_minutes", std::max<long long>(5, ScriptIntOf(minutes)));
  Flag("live", item.Live);
  // The fixed time is written just for a graph that is not live, so a live one has no tstatic key.
  if (!item.Live)
    Text("tstatic", FieldText(item.StaticTime));
  Text("plottitle", FieldText(item.Title));
  Int("height_adder", heightAdder);
  Raw("algcurves", analog);
  Raw("dgtcurves", digital);
  Close();
  Handler("%s.Init = Graph_Init;\n");
  lines_.AddLine("\n");
}
