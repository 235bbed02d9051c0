// VSPageCollector: receives the pieces of one viewer page as the generator
// writes them (title, SVG style and view box, script objects, SVG
// fragments, writable points, the lists of script objects the page script
// walks, the background image) and assembles the page's files from the
// page templates: "page.html", "page.css", "page.js" and
// "WritablePoints.csv". One collector serves one page build.
#pragma once

#include <cstdint>
#include <string_view>

class VSPageCollectorFileSet;

class VSPageCollector {
public:
  /// The line lists of a page.
  enum Section : int32_t {
    kWritablePoints = 0,
    kUnused = 1, ///< not written here
    kScript = 2,
    kSvg = 3,
    kStyle = 4, ///< extra lines of page.css
  };
  static constexpr int32_t kSectionCount = 5;

  virtual ~VSPageCollector() = default;
  /// Formats the view box (63 characters kept).
  virtual void SetViewBox(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;
  /// Copies the title (511 characters kept).
  virtual void SetTitle(std::string_view title) = 0;
  /// Formats the SVG style (255 characters kept).
  virtual void SetStyle(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;
  /// "itemID0000", "itemID0001" ... counted from 0 for every collector.
  virtual const char *NextItemId() = 0;
  virtual void AddPageItem(const char *name) = 0;
  virtual void AddGetVItem(const char *name) = 0;
  virtual void AddUpdateHistItem(const char *name) = 0;
  virtual void AddUpdateHistSmallItem(const char *name) = 0;
  /// Appends the text unchanged as one line of the section (0 to 4; any
  /// other section is ignored).
  virtual void AddText(int32_t section, std::string_view text) = 0;
  /// Appends one formatted line (at most 32767 characters) to the section.
  virtual void AddLine(int32_t section, const char *format, ...) __attribute__((format(printf, 3, 4))) = 0;
  /// Appends one formatted line to a list no output reads.
  virtual void AddExtraLine(const char *format, ...) __attribute__((format(printf, 2, 3))) = 0;
  /// Copies the bytes into the page's auxiliary files (its background image).
  virtual void AddAuxFile(const char *name, int32_t kind, const void *data, int32_t size) = 0;
  /// Assembles the page's files into a new file set owned by the caller.
  virtual VSPageCollectorFileSet *BuildFileSet(const char *name, int32_t version) = 0;
};

/// A new collector for a page of the named site, owned by the caller.
VSPageCollector *CreateVSPageCollector(const char *siteName);
