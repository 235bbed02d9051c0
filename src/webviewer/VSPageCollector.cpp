/*
 * Collects the pieces of one viewer page in memory and turns them into the page's files. The
 * setters and Add calls just store text, in call order within a list; the templates are read and
 * filled when BuildFileSet runs. It wraps the finished texts as zero-terminated blobs in a new
 * file set and merges the auxiliary files in last.
 */
#include "webviewer/VSPageCollector.h"

#include "base/Blob.h"
#include "base/FileKind.h"
#include "base/RefHolder.h"
#include "base/TextUtils.h"
#include "webviewer/PageSources.h"
#include "webviewer/PageText.h"
#include "webviewer/VSLineList.h"
#include "webviewer/VSPageCollectorFileSet.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One below a 512-character buffer, matching the limit the header promises for titles.
constexpr size_t kTitleKept = 511;

// Formats into a buffer of size characters and keeps the text up to its first zero, so one
// character fewer survives: size 64 keeps 63. The buffer starts zero-filled, and c_str() is
// terminated in any case, so the length scan stays inside it.
std::string FormatCut(size_t size, const char *format, va_list args) {
  std::string text(size, '\0');
  FormatTextV(text.data(), static_cast<int>(size), format, args);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text;
}

// The text with its terminating zero, counted in the blob's size.
RefHolder<Blob> TextBlob(const std::string &text) {
  // "ab" becomes a blob of 3 bytes.
  RefHolder<Blob> blob(CreateBlob(static_cast<int32_t>(text.size()) + 1));
  std::copy(text.begin(), text.end(), blob->Data());
  blob->Data()[text.size()] = 0;
  return blob;
}

// "var Name = [a, b, c];\n" as one formatted line each part; nothing for an
// empty list.
void AddNameList(VSLineList &lines, const char *listName, const std::vector<std::string> &names) {
  if (names.empty())
    return;
  // Each name is a formatted line of its own, so the line limit applies per name and not to the
  // whole list. Names a and b give "var L = [a", ", b" and "];\n", which join to "var L = [a,
  // b];\n".
  lines.AddLine("var %s = [%s", listName, names.front().c_str());
  for (size_t i = 1; i < names.size(); ++i)
    lines.AddLine(", %s", names[i].c_str());
  lines.AddLine("];\n");
}

class VSPageCollectorImpl final : public VSPageCollector {
public:
  // A null name counts as empty, and a longer one keeps its first 255 characters.
  explicit VSPageCollectorImpl(const char *siteName)
      : siteName_(siteName ? std::string(siteName).substr(0, 255) : std::string()),
        aux_(CreatePageFileSet("auxfileset", 0)) {}

  void SetViewBox(const char *format, ...) override {
    va_list args;
    va_start(args, format);
    viewBox_ = FormatCut(64, format, args);
    va_end(args);
  }

  void SetTitle(std::string_view title) override { title_ = title.substr(0, kTitleKept); }

  void SetStyle(const char *format, ...) override {
    va_list args;
    va_start(args, format);
    style_ = FormatCut(256, format, args);
    va_end(args);
  }

  // The pointer leads into itemId_ and holds until the next call or the end of the collector. Four
  // digits are a minimum width: counter 10000 gives "itemID10000".
  const char *NextItemId() override {
    char id[64];
    std::snprintf(id, sizeof id, "itemID%04d", counter_++);
    itemId_ = id;
    return itemId_.c_str();
  }

  // These lists keep names of script objects, later written as bare identifiers. Null becomes an
  // empty string, as a std::string may not be built from a null pointer.
  void AddPageItem(const char *name) override { pageItems_.emplace_back(name ? name : ""); }
  void AddGetVItem(const char *name) override { getVItems_.emplace_back(name ? name : ""); }
  void AddUpdateHistItem(const char *name) override { histItems_.emplace_back(name ? name : ""); }
  void AddUpdateHistSmallItem(const char *name) override { histSmallItems_.emplace_back(name ? name : ""); }

  void AddText(int32_t section, std::string_view text) override {
    if (VSLineList *lines = Section(section))
      lines->AddText(text);
  }

  void AddLine(int32_t section, const char *format, ...) override {
    VSLineList *lines = Section(section);
    // Tested before va_start, because a started argument list must be ended before the function
    // returns.
    if (!lines)
      return;
    va_list args;
    va_start(args, format);
    lines->AddLineV(format, args);
    va_end(args);
  }

  void AddExtraLine(const char *format, ...) override {
    va_list args;
    va_start(args, format);
    extra_.AddLineV(format, args);
    va_end(args);
  }

  void AddAuxFile(const char *name, int32_t kind, const void *data, int32_t size) override {
    aux_->AddFile(name, kind, data, size);
  }

  // page.html and page.css are stored in every build; page.js and WritablePoints.csv depend on
  // their own section having lines. The collected pieces are not changed, so a second call
  // assembles a separate set from the same input.
  VSPageCollectorFileSet *BuildFileSet(const char *name, int32_t version) override {
    VSPageCollectorFileSet *set = CreatePageFileSet(name, version);
    set->AddBlob("page.html", kFileKindHtml, TextBlob(PageHtml()));
    set->AddBlob("page.css", kFileKindStyle, TextBlob(PageCss()));
    if (!sections_[kScript].Empty())
      set->AddBlob("page.js", kFileKindScript, TextBlob(PageScript()));
    if (!sections_[kWritablePoints].Empty())
      set->AddBlob("WritablePoints.csv", kFileKindText, TextBlob(sections_[kWritablePoints].Joined()));
    // Merged last, so an auxiliary file named like a page file replaces it.
    set->Merge(*aux_);
    return set;
  }

private:
  VSLineList *Section(int32_t section) {
    return section >= 0 && section < kSectionCount ? &sections_[section] : nullptr;
  }

  // Fills the placeholders one after another. With no SVG lines their placeholder stays in the
  // page, where it is an HTML comment.
  std::string PageHtml() const {
    std::string html = LoadPageSource("Page.html");
    // The title comes from the project: it goes in as text, never markup.
    ReplaceFirst(html, "__PAGE_TITLE__", XmlText(title_));
    if (!sections_[kSvg].Empty())
      ReplaceFirst(html, "<!--items_svg_code-->", sections_[kSvg].Joined());
    ReplaceFirst(html, "<!--svg_view_box-->", viewBox_);
    // The template has the style in two places. The first call uses up the first placeholder, so
    // the second call finds the next; a third one would stay.
    ReplaceFirst(html, "<!--svg_style-->", style_);
    ReplaceFirst(html, "<!--svg_style-->", style_);
    return html;
  }

  // Extra lines follow the template, so by the cascade they win over its rules of equal weight.
  std::string PageCss() const {
    VSLineList lines;
    lines.AddTemplate(LoadPageSource("Page.css"));
    for (const std::string &line : sections_[kStyle].Lines())
      lines.AddText(line);
    return lines.Joined();
  }

  // The order matters when the script runs: the lists name objects as identifiers, so those must
  // be assigned above them, and the library comes after both.
  std::string PageScript() const {
    VSLineList lines;
    for (const std::string &line : sections_[kScript].Lines())
      lines.AddText(line);
    AddNameList(lines, "PageItems", pageItems_);
    AddNameList(lines, "GetVItems", getVItems_);
    AddNameList(lines, "UpdateHistItems", histItems_);
    AddNameList(lines, "UpdateHistSmallItems", histSmallItems_);
    // Ends without a semicolon or newline; whatever vspage.js begins with follows the closing
    // quote directly.
    lines.AddLine("var __sitename = \"%s\"", ScriptStringBody(siteName_).c_str());
    lines.AddTemplate(LoadPageSource("vspage.js"));
    return lines.Joined();
  }

  std::string siteName_;
  std::string title_;
  std::string style_;
  std::string viewBox_;
  VSLineList sections_[kSectionCount];
  VSLineList extra_;
  std::string itemId_;
  int32_t counter_ = 0;
  std::vector<std::string> pageItems_;
  std::vector<std::string> getVItems_;
  std::vector<std::string> histItems_;
  std::vector<std::string> histSmallItems_;
  std::unique_ptr<VSPageCollectorFileSet> aux_;
};

} // namespace

VSPageCollector *CreateVSPageCollector(const char *siteName) { return new VSPageCollectorImpl(siteName); }
