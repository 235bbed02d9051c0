// vSiteDef: the self-contained description of one hosted web site built from
// the project's viewer pages: its header, its pages keyed by page name, the
// connections through which it reaches the controllers its pages show, and
// named images, with the site record 8000.
//
// Record 8000 version 101: the header record 8101; the page count (int32)
// and as many page records 8014 in ascending byte order of page name; the
// connection count and as many connection records 1000 in list order; from
// version 101 the image count and as many {name (string), bytes (blob)} in
// ascending order of name.
#pragma once

#include "base/Blob.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "pages/vPageDef.h"
#include "pages/vSiteConnection.h"
#include "pages/vSiteHeader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class MutableNameList;
class pStreamW;
class pStreamReader;

class vSiteDef : public MsgBase {
public:
  static constexpr uint32_t kRecordType = 8000;
  static constexpr uint32_t kRecordVersion = 101;
  /// The first version that carries images.
  static constexpr uint32_t kImageVersion = 101;
  static constexpr int kImageNameSize = 256;

  /// Ordered byte for byte, letter case counting.
  using PageMap = std::map<std::string, RefHolder<vPageDef>>;
  using ImageMap = std::map<std::string, RefHolder<Blob>>;

  /// No pages, connections or images; a default header with the given id.
  explicit vSiteDef(int32_t id = 0);
  /// Reads the parent's next nested record as a site record (its type is not
  /// compared). A page takes the place of an earlier one of the same name;
  /// connections are appended in order. Counts are checked against the
  /// record's bytes: entries are read up to the last whole one, and
  /// Complete() tells whether every counted entry was there.
  explicit vSiteDef(pStreamReader &parent);

  /// Writes the site as a nested record 8000 version 101.
  void Write(pStreamW &parent) const;

  vSiteHeader &Header() { return header_; }
  const vSiteHeader &Header() const { return header_; }

  /// New lists (owned by the caller) of the names in map or list order.
  MutableNameList *PageNames() const;
  MutableNameList *ConnectionNames() const;
  MutableNameList *ImageNames() const;
  /// The page, connection or image of that name (byte for byte; the first
  /// such connection), or null.
  vPageDef *Page(const char *name) const;
  vSiteConnection *Connection(const char *name);
  Blob *Image(const char *name) const;

  /// False when the record this site was read from held fewer pages,
  /// connections or images than it counted, or a page that could not be
  /// read whole.
  bool Complete() const { return complete_; }

  /// The publisher adds pages and images by name (inserting or replacing)
  /// and appends connections.
  PageMap Pages;
  std::vector<vSiteConnection> Connections;
  ImageMap Images;

private:
  void ReadRecord(pStreamReader &record);

  vSiteHeader header_;
  bool complete_ = true;
};
