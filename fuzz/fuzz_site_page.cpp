// Reads arbitrary bytes as a parent record holding a site page, generates
// the page over templates holding every placeholder the generator fills,
// and builds its file set: every name listed must be found, the page and
// style files are always there, and every text file ends with its zero.
#include "base/Blob.h"
#include "base/FileKind.h"
#include "base/NameList.h"
#include "base/pStreamRecord.h"
#include "pages/vPageDef.h"
#include "webviewer/GenerateSitePage.h"
#include "webviewer/PageSources.h"
#include "webviewer/VSPageCollector.h"
#include "webviewer/VSPageCollectorFileSet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

FileSet &FuzzTemplates() {
  static std::unique_ptr<VSPageCollectorFileSet> set = [] {
    std::unique_ptr<VSPageCollectorFileSet> t(CreatePageFileSet("templates", 0));
    const std::string every = "<g id=\"ItemID\" id=\"HistID\">__TEXT__ _LINKWIDTH_ _LINKTEXTX_ _units_ _units_ _min_ "
                              "_max_ __COLOR__ __COLOR__ _hreftype_ _imgdata_ _name_ _disabledwh_ _hreftype1_ "
                              "_imgdata1_ _hreftype2_ _imgdata2_ 196.08 201.08 75.000 80.000 65.72 338.785 345.985 "
                              "346.135 338.935 328.000 241.208 248.408 220.000 %s %n %%</g>";
    for (const char *name :
         {"Text", "Link", "Numeric", "NumericND", "BarGraph", "BarGraphND", "LED", "LEDND", "Switch", "SwitchND",
          "Valve", "ValveND", "Fan", "FanND", "Heat", "HeatND", "Cool", "CoolND", "Pump", "PumpND", "VValve",
          "VValveND", "Hist", "IMG", "Gauge", "GaugeND", "HBarGraph", "HBarGraphND", "GroupBox", "Spinner",
          "NDSpinner", "Alarm", "DnyText", "DnyTextND", "SmallGraph", "SmallGraphND", "DIGITALIMG"})
      t->AddText((std::string(name) + "_SVG.txt").c_str(), kFileKindText, every);
    t->AddText("Page.html", kFileKindHtml,
               "<title>__PAGE_TITLE__</title><!--svg_style--><svg viewBox=\"<!--svg_view_box-->\" "
               "style=\"<!--svg_style-->\"><!--items_svg_code--></svg>%s%d");
    t->AddText("Page.css", kFileKindStyle, "a { width: 100%%; } %s %d %n");
    t->AddText("vspage.js", kFileKindScript, ";var x = \"%s %n %%\";");
    return t;
  }();
  return *set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SetPageSourcesFileSet(&FuzzTemplates());
  std::vector<uint8_t> bytes(data, data + size);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader parent(&blob);
  vPageDef page;
  page.Read(parent); // whatever was read before a fault is a page too

  std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector("Fuzz"));
  GenerateSitePage(*collector, page);
  std::unique_ptr<VSPageCollectorFileSet> files(collector->BuildFileSet("page", page.Revision()));
  if (files->GetFile("page.html").status != 0 || files->GetFile("page.css").status != 0)
    __builtin_trap();
  std::unique_ptr<MutableNameList> names(files->GetNames());
  for (int32_t i = 0; i < names->Count(); ++i) {
    const FileLookup file = files->GetFile(names->Name(i));
    if (file.status != 0 || file.size < 0 || (file.size > 0 && !file.data))
      __builtin_trap();
    if (IsTextFileKind(file.kind) && (file.size == 0 || file.data[file.size - 1] != 0))
      __builtin_trap();
  }
  SetPageSourcesFileSet(nullptr);
  return 0;
}
