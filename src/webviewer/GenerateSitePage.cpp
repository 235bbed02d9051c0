/*
 * Turns a page definition into the parts of a web page, which it hands to the caller's
 * VSPageCollector: title, style, view box, SVG, script and the lists of item ids. GenerateSitePage
 * sets what concerns the whole page and then sends the items in three passes through
 * PageGenerator. For each item that it draws, the generator takes an id, fills the marks of an SVG
 * template, builds the script object and passes both to Emit. Positions and sizes are stored in
 * hundredths and divided by 100 in whole numbers on the way out.
 */
#include "webviewer/GenerateSitePage.h"

#include "base/Base64.h"
#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "pages/ImageKind.h"
#include "pages/vPageDef.h"
#include "pages/vPageItemDef.h"
#include "webviewer/PageSources.h"
#include "webviewer/PageText.h"
#include "webviewer/VSPageCollector.h"
#include "webviewer/VSPageItemJS.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The value that stands for "no value" in the scale fields.
constexpr float kNoScaleValue = -1.0e37f;
// Goes in front of Base64 text, so that an item's picture travels inside the SVG instead of as a
// file of its own.
constexpr const char *kDataUriPrefix = "data:image/png;base64,";
constexpr int32_t kBackgroundFileKind = 101;

// The attribute lets the compiler check the arguments against the format, as it does for printf.
std::string Formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char *format, ...) {
  // Room for short attributes only. Captions, names and Base64 data can be longer and go into the
  // template through Replace without passing here.
  char buffer[512];
  va_list args;
  va_start(args, format);
  FormatTextV(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Gives "" for a missing or empty blob and when the encoder returns nothing. The encoder's buffer
// belongs to the unique_ptr and is freed after the copy.
std::string Base64Of(Blob *blob) {
  if (!blob || blob->Size() <= 0)
    return {};
  std::unique_ptr<char[]> text = Base64Encode(blob->Data(), static_cast<size_t>(blob->Size()));
  return text ? std::string(text.get()) : std::string();
}

// The holder is tested first, as it may be empty; a blob of size 0 counts as no picture.
bool HasBytes(const RefHolder<Blob> &blob) { return blob && blob->Size() > 0; }

// One item's SVG template, placed and edited.
class SvgTemplate {
public:
  // Each object edits its own copy of the template, so nothing carries over to the next item of
  // the same kind.
  explicit SvgTemplate(const char *name) : text_(LoadPageSource(name)) {}

  // Puts the item at its place under its id.
  void Place(const char *id, const vPageItemDef &item, double scale = 1.0, const char *anchor = "id=\"ItemID\"") {
    // Whole-number division drops the rest: X 1250 and Y 899 give translate(12 8).
    const std::string placed = Formatted("id=\"%s\" transform=\"translate(%d %d) scale(%f %f)\"", id, item.X / 100,
                                         item.Y / 100, scale, scale);
    // The replacement brings its own id attribute, so the anchor goes away and the element answers
    // to the item's id.
    ReplaceFirst(text_, anchor, placed);
  }
  // Changes only the first match. A mark that stands twice in a template needs two calls, or
  // ReplaceEvery.
  void Replace(const char *what, const std::string &with) { ReplaceFirst(text_, what, with); }
  void ReplaceEvery(const char *what, const std::string &with) { text_ = ReplaceAll(text_, what, with); }
  // Outside text goes into the SVG as text, never as markup.
  void ReplaceText(const char *what, std::string_view text) { Replace(what, XmlText(text)); }

  void Units(std::string_view units) { ReplaceText("_units_", units); }
  void Min(float value) { Replace("_min_", ScaleNumber(value)); }
  void Max(float value) { Replace("_max_", ScaleNumber(value)); }
  // Units and range of the point, or none for an item with no point.
  void ScaleFields(const vItemCommon &common) {
    if (IsBlankText(std::string(FieldText(common.PointPath.point)).c_str())) {
      Units("");
      // ScaleNumber turns this value into an empty text, so the marks disappear from the picture
      // instead of showing a number.
      Min(kNoScaleValue);
      Max(kNoScaleValue);
    } else {
      Units(FieldText(common.Units));
      Min(common.Minimum);
      Max(common.Maximum);
    }
  }

  // Rewrites the number texts of a template drawn for a fixed size.
  void Resize(double offset, std::initializer_list<const char *> numbers) {
    for (const char *number : numbers) {
      // The number is both the text to look for and the value to move, so it must be spelled
      // exactly as in the template: "75.000" would not be found as "75".
      const double moved = std::strtod(number, nullptr) + offset;
      ReplaceEvery(number, Formatted("%0.3f", moved));
    }
  }

  const std::string &Text() const { return text_; }

private:
  // Without decimals, rounded as the page script rounds where it writes the
  // ends again (a half away from zero, no "-0"); a NaN or an infinity is no
  // number and gives "".
  static std::string ScaleNumber(float value) {
    // The marker is an ordinary finite float, so it has to be caught before formatting, or it
    // would be printed with its 38 digits.
    return value == kNoScaleValue ? std::string() : FixedNumberText(static_cast<double>(value), 0);
  }

  std::string text_;
};

std::string SizeAttribute(const vPageItemDef &item) {
  // Gives both attributes in one text, so a single mark in a template takes the whole size: 12050
  // by 8000 becomes width="120" height="80".
  return Formatted("width=\"%d\" height=\"%d\"", item.Width / 100, item.Height / 100);
}

std::string TemplateName(const char *kindName, bool noDecoration) {
  // The undecorated form has "ND" after the kind: "Gauge" gives "Gauge_SVG.txt" or
  // "GaugeND_SVG.txt". Templates named otherwise, such as the bare spinner's, are written out
  // where they are used.
  return std::string(kindName) + (noDecoration ? "ND" : "") + "_SVG.txt";
}

// The digital items drawn from one template pair each.
const char *DigitalTemplateKind(int32_t kind) {
  // A kind added here needs both its plain and its "ND" template. A null result tells Point that
  // the kind is not one of these, and nothing is drawn.
  switch (kind) {
  case kItemLED:
    return "LED";
  case kItemOnOffSwitch:
    return "Switch";
  case kItemValve:
    return "Valve";
  case kItemFan:
    return "Fan";
  case kItemHeat:
    return "Heat";
  case kItemCool:
    return "Cool";
  case kItemPump:
    return "Pump";
  case kItemVerticalValve:
    return "VValve";
  default:
    return nullptr;
  }
}

class PageGenerator {
public:
  explicit PageGenerator(VSPageCollector &collector) : out_(collector) {}

  // Kind chooses the method and the cast confirms the class. When the two disagree the item is
  // left out, so no method reads fields that its item lacks.
  void Item(const vPageItemDef &item) {
    switch (item.Kind) {
    case kItemText:
      if (auto *text = dynamic_cast<const vTextItemDef *>(&item))
        Text(*text);
      break;
    case kItemLink:
      if (auto *link = dynamic_cast<const vLinkItemDef *>(&item))
        Link(*link);
      break;
    case kItemGraph:
      if (auto *graph = dynamic_cast<const vHistGraphItemDef *>(&item))
        Graph(*graph);
      break;
    case kItemImage:
      if (auto *image = dynamic_cast<const vImgItemDef *>(&item))
        Image(*image);
      break;
    case kItemGroupBox:
      if (auto *box = dynamic_cast<const vGroupBoxItemDef *>(&item))
        GroupBox(*box);
      break;
    case kItemDnyText:
      if (auto *dny = dynamic_cast<const vDnyTextItemDef *>(&item))
        DnyText(*dny);
      break;
    case kItemCustomDigital:
      if (auto *digital = dynamic_cast<const vDigitalImgItemDef *>(&item))
        DigitalImg(*digital);
      break;
    default:
      // Takes the remaining kinds, provided they are point items; Point then ignores a kind it
      // does not know.
      if (auto *point = dynamic_cast<const vPointItemDef *>(&item))
        Point(*point);
      break;
    }
  }

private:
  // One bit for each list, so that a caller can join them with "|" and Emit can test them one by
  // one.
  enum Lists : unsigned { kNone = 0, kPage = 1, kGetV = 2, kHist = 4, kHistSmall = 8 };

  // SVG, script, lists, then the writable line.
  void Emit(const char *id, const SvgTemplate &svg, const VSPageItemJS *script, unsigned lists,
            const vPointItemDef *writable = nullptr) {
    out_.AddText(VSPageCollector::kSvg, svg.Text());
    // Plain images come without a script object.
    if (script)
      out_.AddText(VSPageCollector::kScript, script->ScriptText());
    if (lists & kPage)
      out_.AddPageItem(id);
    if (lists & kGetV)
      out_.AddGetVItem(id);
    if (lists & kHist)
      out_.AddUpdateHistItem(id);
    if (lists & kHistSmall)
      out_.AddUpdateHistSmallItem(id);
    // Only an item passed as writable and not marked read-only gets its point into this list. The
    // format ends each entry with a comma, which is why a name holding commas must arrive quoted.
    if (writable && !writable->Common.ReadOnly)
      out_.AddLine(VSPageCollector::kWritablePoints, "%s,", WritableField(writable->Common.PointPath).c_str());
  }

  // The point's text form as one CSV field: quoted only when a name holds
  // a comma, a quote or a line break, so a name cannot add points.
  static std::string WritableField(const ItemPointPath &path) {
    char text[4 * ItemPointPath::kNameSize + 4];
    path.ToText(text, sizeof text);
    const std::string plain = text;
    if (plain.find_first_of(",\"\r\n") == std::string::npos)
      return plain;
    // Quotes inside are doubled, as CSV asks: a,b becomes "a,b" and a"b becomes "a""b".
    return "\"" + ReplaceAll(plain, "\"", "\"\"") + "\"";
  }

  void Text(const vTextItemDef &item) {
    // The same id goes into the SVG, the script and the list, which ties the three together; the
    // other item methods do likewise.
    const char *id = out_.NextItemId();
    SvgTemplate svg("Text_SVG.txt");
    svg.Place(id, item);
    svg.ReplaceText("__TEXT__", FieldText(item.Text));
    TextJS script(id, item);
    Emit(id, svg, &script, kPage);
  }

  void Link(const vLinkItemDef &item) {
    const char *id = out_.NextItemId();
    SvgTemplate svg("Link_SVG.txt");
    svg.Place(id, item);
    svg.Replace("_LINKWIDTH_", Formatted("%d", item.Width / 100));
    // The middle of the link, halved after the division by 100: a width of 15100 gives 151 and
    // then 75.
    svg.Replace("_LINKTEXTX_", Formatted("%d", (item.Width / 100) / 2));
    LinkJS script(id, item);
    Emit(id, svg, &script, kPage);
  }

  void GroupBox(const vGroupBoxItemDef &item) {
    const char *id = out_.NextItemId();
    SvgTemplate svg("GroupBox_SVG.txt");
    svg.Place(id, item);
    // Despite its name, the mark takes the width and height attributes here, not a unit text.
    svg.Replace("_units_", SizeAttribute(item));
    svg.ReplaceText("_name_", FieldText(item.Caption));
    GroupBoxJS script(id);
    Emit(id, svg, &script, kNone);
  }

  void Image(const vImgItemDef &item) {
    const char *id = out_.NextItemId();
    SvgTemplate svg("IMG_SVG.txt");
    svg.Place(id, item);
    svg.Replace("_units_", SizeAttribute(item));
    if (HasBytes(item.Image)) {
      svg.Replace("_hreftype_", kDataUriPrefix);
      svg.Replace("_imgdata_", Base64Of(item.Image.get()));
    } else {
      // Without picture bytes the prefix mark is emptied, so that the reference consists of the
      // picture's name alone, escaped because it is outside text.
      svg.Replace("_hreftype_", "");
      svg.ReplaceText("_imgdata_", FieldText(item.BlobName));
    }
    Emit(id, svg, nullptr, kNone);
  }

  void Graph(const vHistGraphItemDef &item) {
    const char *id = out_.NextItemId();
    SvgTemplate svg("Hist_SVG.txt");
    // The graph's template is 600 wide and is scaled as a whole: a width of 30000 gives 300 / 600
    // = 0.5. The height follows by the same factor; the item's own height is not used.
    svg.Place(id, item, static_cast<double>(item.Width / 100) / 600.0, "id=\"HistID\"");
    HistGraphJS script(id, item);
    Emit(id, svg, &script, kPage | kHist);
  }

  void DnyText(const vDnyTextItemDef &item) {
    const char *id = out_.NextItemId();
    const bool bare = item.Common.NoDecoration;
    SvgTemplate svg(bare ? "DnyTextND_SVG.txt" : "DnyText_SVG.txt");
    if (!bare) {
      // The decorated template is drawn for 201.1 by 80.4, and its edges move by the difference. A
      // width of 30100 gives 301 - 201.1 = 99.9, so "196.08" becomes "295.980".
      svg.Resize(static_cast<double>(static_cast<float>(item.Width / 100) - 201.1f), {"196.08", "201.08"});
      svg.Resize(static_cast<double>(static_cast<float>(item.Height / 100) - 80.4f), {"75.000", "80.000", "65.72"});
    }
    svg.Place(id, item);
    DnyTextJS script(id, item);
    Emit(id, svg, &script, kPage | kGetV, &item);
  }

  void DigitalImg(const vDigitalImgItemDef &item) {
    const char *id = out_.NextItemId();
    SvgTemplate svg("DIGITALIMG_SVG.txt");
    svg.Place(id, item);
    const std::string size = SizeAttribute(item);
    // Done twice on purpose: the template has this mark in two places, and each call fills only
    // the first one left.
    svg.Replace("_units_", size);
    svg.Replace("_units_", size);
    svg.Replace("_disabledwh_", size);
    if (HasBytes(item.FirstImage)) {
      svg.Replace("_hreftype1_", kDataUriPrefix);
      svg.Replace("_imgdata1_", Base64Of(item.FirstImage.get()));
      if (HasBytes(item.SecondImage)) {
        svg.Replace("_hreftype2_", kDataUriPrefix);
        svg.Replace("_imgdata2_", Base64Of(item.SecondImage.get()));
      }
    } else {
      svg.Replace("_hreftype1_", "");
      svg.Replace("_hreftype2_", "");
      svg.ReplaceText("_imgdata1_", FieldText(item.FirstImageName));
      svg.ReplaceText("_imgdata2_", FieldText(item.SecondImageName));
    }
    DigitalImgJS script(id, item);
    Emit(id, svg, &script, kPage | kGetV, &item);
  }

  // The other point kinds: numeric, bar graphs, gauge, the digital
  // displays, spinner, alarm and small graph.
  void Point(const vPointItemDef &item) {
    const vItemCommon &common = item.Common;
    const bool bare = common.NoDecoration;
    // Set only in the branches that draw, so an unknown kind uses up no id.
    const char *id = nullptr;
    switch (item.Kind) {
    case kItemNumeric: {
      id = out_.NextItemId();
      SvgTemplate svg(bare ? "NumericND_SVG.txt" : "Numeric_SVG.txt");
      svg.Place(id, item);
      svg.Units(FieldText(common.Units));
      if (bare) {
        // The bare template has two colour marks in place of the range texts, hence the two
        // replacements below.
        const std::string color = Formatted("rgb(%d, %d, %d)", common.Red, common.Green, common.Blue);
        svg.Replace("__COLOR__", color);
        svg.Replace("__COLOR__", color);
      } else {
        // The range is written directly and not through ScaleFields, so a numeric item shows its
        // units and limits even when its point is blank.
        svg.Min(common.Minimum);
        svg.Max(common.Maximum);
      }
      NumericJS script(id, item);
      Emit(id, svg, &script, kPage | kGetV, &item);
      return;
    }
    case kItemBarGraph: {
      id = out_.NextItemId();
      SvgTemplate svg(TemplateName("BarGraph", bare).c_str());
      svg.Place(id, item);
      if (!bare)
        svg.ScaleFields(common);
      BarGraphJS script(id, item);
      Emit(id, svg, &script, kPage | kGetV, &item);
      return;
    }
    case kItemHBarGraph: {
      id = out_.NextItemId();
      SvgTemplate svg(TemplateName("HBarGraph", bare).c_str());
      svg.Place(id, item);
      if (!bare)
        svg.ScaleFields(common);
      HBarGraphJS script(id, item);
      Emit(id, svg, &script, kPage | kGetV, &item);
      return;
    }
    case kItemGauge: {
      id = out_.NextItemId();
      SvgTemplate svg(TemplateName("Gauge", bare).c_str());
      svg.Place(id, item);
      // Unlike the bar graphs, the gauge gets its scale texts in the bare form too.
      svg.ScaleFields(common);
      GaugeJS script(id, item);
      Emit(id, svg, &script, kPage | kGetV, &item);
      return;
    }
    case kItemSpinner: {
      id = out_.NextItemId();
      // The bare spinner's name has the mark in front.
      SvgTemplate svg(bare ? "NDSpinner_SVG.txt" : "Spinner_SVG.txt");
      svg.Place(id, item);
      SpinnerJS script(id, item);
      Emit(id, svg, &script, kPage | kGetV, &item);
      return;
    }
    case kItemAlarm: {
      id = out_.NextItemId();
      SvgTemplate svg("Alarm_SVG.txt");
      svg.Place(id, item);
      AlarmJS script(id, item);
      // No writable item is passed, so an alarm's point does not enter the writable list, whatever
      // its read-only mark says.
      Emit(id, svg, &script, kPage | kGetV);
      return;
    }
    case kItemSmallGraph: {
      id = out_.NextItemId();
      SvgTemplate svg(bare ? "SmallGraphND_SVG.txt" : "SmallGraph_SVG.txt");
      svg.Place(id, item);
      // Both forms are stretched, from a drawing of 345 by 248.8. A width of 40000 moves the
      // horizontal numbers by 400 - 345 = 55, so "328.000" becomes "383.000".
      svg.Resize(static_cast<double>(static_cast<float>(item.Width / 100) - 345.0f),
                 {"338.785", "345.985", "346.135", "338.935", "328.000"});
      svg.Resize(static_cast<double>(static_cast<float>(item.Height / 100) - 248.8f),
                 {"241.208", "248.408", "220.000"});
      SmallGraphJS script(id, item);
      // Goes on the small-history list and not on the GetV list, and has no writable point.
      Emit(id, svg, &script, kPage | kHistSmall);
      return;
    }
    default:
      break;
    }
    // Only kinds without a case above get here, since each of those cases returns after its Emit.
    if (const char *kindName = DigitalTemplateKind(item.Kind)) {
      id = out_.NextItemId();
      SvgTemplate svg(TemplateName(kindName, bare).c_str());
      svg.Place(id, item);
      DigitalJS script(id, item);
      Emit(id, svg, &script, kPage | kGetV, &item);
    }
  }

  VSPageCollector &out_;
};

} // namespace

void GenerateSitePage(VSPageCollector &collector, const vPageDef &page) {
  collector.SetTitle(FieldText(page.Title));
  const int32_t red = page.Red;
  const int32_t green = page.Green;
  const int32_t blue = page.Blue;
  if (HasBytes(page.BackgroundImage)) {
    // Named by the image's own kind, served as the background file kind.
    const std::string name = std::string("bgimg") + ImageKindExtension(page.BackgroundImageKind);
    // The text is a format, so a percent sign meant for the style is written twice: "100%%" comes
    // out as "100%".
    collector.SetStyle("background-image: url('%s'); background-repeat: no-repeat; background-size: 100%% 100%%; "
                       "background-color: RGB(%d,%d,%d);",
                       name.c_str(), red, green, blue);
    // The file must be added under the same name as the style's url, or the browser would ask for
    // a picture that is not there.
    collector.AddAuxFile(name.c_str(), kBackgroundFileKind, page.BackgroundImage->Data(),
                         page.BackgroundImage->Size());
  } else {
    collector.SetStyle("background-color: RGB(%d,%d,%d);", red, green, blue);
  }
  // Divided by 100 like the item positions, so both share one coordinate system: a view of 80000
  // by 60000 gives "0 0 800 600".
  collector.SetViewBox("0 0 %d %d", page.ViewWidth / 100, page.ViewHeight / 100);

  PageGenerator generator(collector);
  // SVG paints in document order, with later elements on top. Group boxes therefore go first,
  // pictures next and all other items last, so a frame or picture does not cover a display. Within
  // a pass the page's own order holds, and empty holders are skipped.
  for (const RefHolder<vPageItemDef> &item : page.Items)
    if (item && item->Kind == kItemGroupBox)
      generator.Item(*item);
  for (const RefHolder<vPageItemDef> &item : page.Items)
    if (item && item->Kind == kItemImage)
      generator.Item(*item);
  // The conditions of the three passes exclude each other, so no entry is drawn twice. A new item
  // kind falls into this pass by itself unless it is named here.
  for (const RefHolder<vPageItemDef> &item : page.Items)
    if (item && item->Kind != kItemNull && item->Kind != kItemImage && item->Kind != kItemGroupBox)
      generator.Item(*item);
}
