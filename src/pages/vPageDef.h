// vPageDef: a viewer page as a site carries it, its header (names, revision,
// scale, view size, background image and colour) and its items, with the
// header record (8013) and the page record (8014). A project page embeds the
// same header, vPageHeader, without the item list.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "pages/vPageItemDef.h"

#include <cstdint>
#include <vector>

class pStreamW;
class pStreamReader;

/// The header part of a viewer page.
class vPageHeader {
public:
  static constexpr uint32_t kHeaderRecordType = 8013;
  static constexpr uint32_t kHeaderRecordVersion = 201;
  /// The first header version that stores the background image name and bytes.
  static constexpr uint32_t kImageVersion = 201;
  static constexpr int kTextSize = 256;
  static constexpr int32_t kNewRevision = 100;
  static constexpr int32_t kDefaultBackColor = 240;

  /// Empty texts, revision 100, scale 0, view 0 x 0, no background image
  /// (an empty holder), image kind 0, colour 240, 240, 240.
  vPageHeader() = default;
  vPageHeader(const vPageHeader &) = default; ///< shares the background image
  vPageHeader &operator=(const vPageHeader &) = default;

  /// Reads the parent's next nested record as a header record over the
  /// defaults; the background name and image are read only from version
  /// 201 on. Afterwards the background image is never an empty holder: a
  /// missing or empty one becomes a new empty blob.
  void ReadHeader(pStreamReader &parent);
  /// The same over the header's present values instead of the defaults: a
  /// record that ends early keeps them for the fields it lacks (a missing
  /// text still reads as empty).
  void ReadHeaderOver(pStreamReader &parent);
  /// Appends the header record (8013, version 201); a page with no
  /// background image writes an empty one.
  void WriteHeader(pStreamW &parent) const;

  /// The change counter.
  int32_t Revision() const { return RevisionCount; }

  char Name[kTextSize] = {}; ///< the key of the page in its site
  char Title[kTextSize] = {};
  char ThirdText[kTextSize] = {}; ///< kept and written back
  int32_t RevisionCount = kNewRevision;
  double Scale = 0.0;
  int32_t ViewWidth = 0; ///< pixels at the page's scale
  int32_t ViewHeight = 0;
  RefHolder<Blob> BackgroundImage;
  int32_t BackgroundImageKind = 0; ///< ImageKind code
  char BackgroundImageName[kTextSize] = {};
  int32_t Red = kDefaultBackColor; ///< background colour
  int32_t Green = kDefaultBackColor;
  int32_t Blue = kDefaultBackColor;
};

/// A viewer page with its items.
class vPageDef : public vPageHeader {
public:
  static constexpr uint32_t kRecordType = 8014;
  static constexpr uint32_t kRecordVersion = 0;

  using ItemList = std::vector<RefHolder<vPageItemDef>>;

  /// The header defaults and no items.
  vPageDef() = default;
  /// The given item holders (shared, not copied) under a copy of header.
  vPageDef(const ItemList &items, const vPageHeader &header);
  /// Name, title and third text all name; revision 100; scale 0; view
  /// 0 x 0; no background image name, kind 0; the background image a copy
  /// of image (an empty blob for null); colour 240, 240, 240.
  vPageDef(const char *name, Blob *image);

  /// Reads the parent's next nested record as a page record, replacing the
  /// whole page: the header, then the item count and that many items. The
  /// items are read up to the first that cannot be (no further record, or a
  /// kind of 0 or above 22, which has no rule for skipping it): the page
  /// keeps those before it and the answer is false. True when every counted
  /// item was read.
  bool Read(pStreamReader &parent);
  /// Appends the page record (8014, version 0): header, item count, items.
  void Write(pStreamW &parent) const;

  int32_t ItemCount() const { return static_cast<int32_t>(Items.size()); }
  /// The item at index, or null for an index below 0 or not below the count.
  vPageItemDef *Item(int32_t index) const;

  ItemList Items; ///< in page order
};
