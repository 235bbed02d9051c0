// vPageItemDef: the viewer item definitions, the plain description of each
// item of a viewer page (kind, place, size and the settings of its kind),
// with the item kind codes and names and the records each class writes.
//
// An item is stored as a base record whose type is its kind code, followed
// by the records of its class, all nested in the record that holds the page.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "pages/vItemCommon.h"

#include <cstdint>
#include <vector>

class pStreamW;
class pStreamReader;

/// Item kind codes.
enum vPageItemKind : int32_t {
  kItemNull = 0, ///< no item has this kind
  kItemText = 1,
  kItemLink = 2,
  kItemNumeric = 3,
  kItemBarGraph = 4,
  kItemLED = 5,
  kItemGraph = 6,
  kItemImage = 7,
  kItemGauge = 8,
  kItemHBarGraph = 9,
  kItemGroupBox = 10,
  kItemOnOffSwitch = 11,
  kItemValve = 12,
  kItemSpinner = 13,
  kItemFan = 14,
  kItemHeat = 15,
  kItemCool = 16,
  kItemAlarm = 17,
  kItemPump = 18,
  kItemVerticalValve = 19,
  kItemDnyText = 20,
  kItemSmallGraph = 21,
  kItemCustomDigital = 22,
};
inline constexpr int32_t kPageItemKindCount = 23; ///< codes 0 to 22

/// The classes that serve the kinds.
enum class vItemClass : int32_t {
  None,       ///< kind 0 or a code outside 0 to 22
  Text,       ///< vTextItemDef
  Link,       ///< vLinkItemDef
  Analog,     ///< vAnalogItemDef
  Digital,    ///< vDigitalItemDef
  HistGraph,  ///< vHistGraphItemDef
  Image,      ///< vImgItemDef
  GroupBox,   ///< vGroupBoxItemDef
  DnyText,    ///< vDnyTextItemDef
  DigitalImg, ///< vDigitalImgItemDef
};

/// The class that serves a kind code.
vItemClass vItemClassOfKind(int32_t kind);
/// True for the kinds served by vPointItemDef and its subclasses (3-5, 8, 9, 11-22).
bool IsPointItemKind(int32_t kind);
/// The name of a kind ("NULL" for 0, "TEXT" for 1 …); "" outside 0 to 22.
const char *PageItemKindName(int32_t kind);
/// The kind whose name equals name exactly, letter case included; -1 for
/// any other text (null included).
int32_t PageItemKindFromName(const char *name);

/// The largest width or height, in page units (100000 to the page's shorter
/// side), that an item read from a file keeps: a little more than the longer
/// side of the tallest page size offered (900 x 4000). Every item is drawn
/// into a picture of its size at the viewer's zoom, so a stored size is held
/// to what a page can show.
inline constexpr int32_t kItemSizeMax = 500000;
/// A stored width or height held to 0 ... kItemSizeMax.
int32_t ItemSizeFromFile(int32_t stored);

/// The base of every viewer item definition: place, size, kind and flag.
class vPageItemDef {
public:
  /// Version of the base record (type = the kind code).
  static constexpr uint32_t kBaseRecordVersion = 201;
  /// The first base-record version that stores the flag.
  static constexpr uint32_t kFlagVersion = 201;
  static constexpr int kTextSize = 256; ///< the 256-byte texts of the items

  /// The base fields; flag 0.
  vPageItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind);
  /// Reads the parent's next nested record as the base record. A record
  /// that ends early leaves the numbers it lacks 0 (the kind: the record
  /// type); a stored kind that differs from the record type gives way to
  /// the type, which is what every reader chooses the class by.
  /// Width and height are held to 0 ... kItemSizeMax.
  explicit vPageItemDef(pStreamReader &parent);
  vPageItemDef(const vPageItemDef &) = default;
  vPageItemDef &operator=(const vPageItemDef &) = default;
  virtual ~vPageItemDef() = default;

  /// Appends the base record, then the records of the class.
  virtual void Write(pStreamW &parent) const;
  /// A new definition of the same class equal to this one (the copy rules
  /// of the class: image bytes shared, curves copied); owned by the caller.
  virtual vPageItemDef *Copy() const;

  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Kind = kItemNull;
  /// Set from the item properties dialog; bring-to-front leaves such items in place.
  uint8_t Flag = 0;

protected:
  /// The base record alone.
  void WriteBase(pStreamW &parent) const;
};

/// Kind 1: a fixed text. Record 8004 version 200.
class vTextItemDef : public vPageItemDef {
public:
  static constexpr uint32_t kRecordType = 8004;
  static constexpr uint32_t kRecordVersion = 200;

  /// Kind 1; colour 0, 0, 0; the text cut to 255 characters.
  vTextItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t fontSize, uint8_t bold, const char *text);
  explicit vTextItemDef(pStreamReader &parent);
  vTextItemDef(const vTextItemDef &) = default;
  vTextItemDef &operator=(const vTextItemDef &) = default;

  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vTextItemDef(*this); }

  char Text[kTextSize] = {};
  int32_t FontSize = 12; ///< points
  uint8_t Bold = 0;
  int32_t Red = 0; ///< text colour
  int32_t Green = 0;
  int32_t Blue = 0;
};

/// Kind 2: a link to another page of the site. Record 8007 version 200.
class vLinkItemDef : public vPageItemDef {
public:
  static constexpr uint32_t kRecordType = 8007;
  static constexpr uint32_t kRecordVersion = 200;

  /// Kind 2; both texts cut to 255 characters.
  vLinkItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const char *linkName, const char *linkTarget);
  explicit vLinkItemDef(pStreamReader &parent);
  vLinkItemDef(const vLinkItemDef &) = default;
  vLinkItemDef &operator=(const vLinkItemDef &) = default;

  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vLinkItemDef(*this); }

  char LinkName[kTextSize] = {};   ///< the text shown
  char LinkTarget[kTextSize] = {}; ///< name of the page the link opens
};

/// Kind 6: a history graph of one or more curves. Record 8003 version 201.
class vHistGraphItemDef : public vPageItemDef {
public:
  static constexpr uint32_t kRecordType = 8003;
  static constexpr uint32_t kRecordVersion = 201;
  /// The first version that stores live and the static time.
  static constexpr uint32_t kLiveVersion = 201;
  static constexpr int kStaticTimeSize = 64;

  /// Kind 6; no curves; span 7200 s; empty title; live; empty static time.
  vHistGraphItemDef(int32_t x, int32_t y, int32_t width, int32_t height);
  /// A curve count below 0 or beyond the curve records the record can hold
  /// makes the record corrupt: no curves, and the fields after them keep
  /// their defaults.
  explicit vHistGraphItemDef(pStreamReader &parent);
  vHistGraphItemDef(const vHistGraphItemDef &) = default;
  vHistGraphItemDef &operator=(const vHistGraphItemDef &) = default;

  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vHistGraphItemDef(*this); }

  int32_t CurveCount() const { return static_cast<int32_t>(Curves.size()); }
  /// Curve i, or null outside 0 to CurveCount() - 1.
  vItemCommon *Curve(int32_t i);
  const vItemCommon *Curve(int32_t i) const;

  std::vector<vItemCommon> Curves; ///< in drawing order
  double Span = 7200.0;            ///< seconds shown
  char Title[kTextSize] = {};
  uint8_t Live = 1; ///< 1: follows the present time; 0: shows a fixed period
  char StaticTime[kStaticTimeSize] = {}; ///< start of the fixed period, as text
};

/// Kind 7: an image. Record 8007 version 203.
class vImgItemDef : public vPageItemDef {
public:
  static constexpr uint32_t kRecordType = 8007;
  static constexpr uint32_t kRecordVersion = 203;
  /// The first version that stores the blob name.
  static constexpr uint32_t kBlobNameVersion = 203;

  /// Kind 7; a new empty image; keep aspect and keep size set.
  vImgItemDef(int32_t x, int32_t y, int32_t width, int32_t height);
  explicit vImgItemDef(pStreamReader &parent);
  /// Shares the image bytes of other.
  vImgItemDef(const vImgItemDef &) = default;
  vImgItemDef &operator=(const vImgItemDef &) = default;

  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vImgItemDef(*this); }

  RefHolder<Blob> Image;         ///< the image bytes (an empty holder writes as no bytes)
  char Path[kTextSize] = {};     ///< the file the image was taken from
  int32_t ImageKind = 0;         ///< ImageKind code
  uint8_t TrackChanges = 0;      ///< "Track changes && auto-update image"
  uint8_t KeepAspect = 1;        ///< "Maintain Aspect Ratio"
  uint8_t KeepSize = 1;          ///< "Maintain Original Size"
  char BlobName[kTextSize] = {}; ///< the project's name for the image among its named blobs
};

/// Kind 10: a group box. Record 8004 version 200.
class vGroupBoxItemDef : public vPageItemDef {
public:
  static constexpr uint32_t kRecordType = 8004;
  static constexpr uint32_t kRecordVersion = 200;

  /// Kind 10; empty caption.
  vGroupBoxItemDef(int32_t x, int32_t y, int32_t width, int32_t height);
  explicit vGroupBoxItemDef(pStreamReader &parent);
  vGroupBoxItemDef(const vGroupBoxItemDef &) = default;
  vGroupBoxItemDef &operator=(const vGroupBoxItemDef &) = default;

  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vGroupBoxItemDef(*this); }

  char Caption[kTextSize] = {};
};

/// The base of the items that show a point. Record 8006 version 200: the
/// common record (8005), then the point flag.
class vPointItemDef : public vPageItemDef {
public:
  static constexpr uint32_t kRecordType = 8006;
  static constexpr uint32_t kRecordVersion = 200;

  /// The base fields, a copy of the common part and the point flag.
  vPointItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind, const vItemCommon &common,
                uint8_t pointFlag);
  /// Reads the base record, then the point record (common part over its defaults).
  explicit vPointItemDef(pStreamReader &parent);
  vPointItemDef(const vPointItemDef &) = default;
  vPointItemDef &operator=(const vPointItemDef &) = default;

  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vPointItemDef(*this); }

  /// The point path that opens the common part.
  ItemPointPath &PointPath() { return Common.PointPath; }
  const ItemPointPath &PointPath() const { return Common.PointPath; }

  vItemCommon Common;
  uint8_t PointFlag = 1; ///< stored with the item; the constructors set 1

protected:
  /// The point record alone.
  void WritePoint(pStreamW &parent) const;
};

/// Kinds 3, 4, 8, 9, 13, 21: numeric, bar graphs, gauge, spinner, small graph.
class vAnalogItemDef : public vPointItemDef {
public:
  /// Point flag 1.
  vAnalogItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const vItemCommon &common, int32_t kind);
  explicit vAnalogItemDef(pStreamReader &parent) : vPointItemDef(parent) {}
  vAnalogItemDef(const vAnalogItemDef &) = default;
  vAnalogItemDef &operator=(const vAnalogItemDef &) = default;

  vPageItemDef *Copy() const override { return new vAnalogItemDef(*this); }
};

/// Kinds 5, 11, 12, 14-19: LED, switch, valves, fan, heat, cool, alarm, pump.
class vDigitalItemDef : public vPointItemDef {
public:
  /// Point flag 1.
  vDigitalItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const vItemCommon &common, int32_t kind);
  explicit vDigitalItemDef(pStreamReader &parent) : vPointItemDef(parent) {}
  vDigitalItemDef(const vDigitalItemDef &) = default;
  vDigitalItemDef &operator=(const vDigitalItemDef &) = default;

  vPageItemDef *Copy() const override { return new vDigitalItemDef(*this); }
};

/// Kind 20: a text chosen by the point's value. After the point record,
/// record 100 version 100.
class vDnyTextItemDef : public vPointItemDef {
public:
  static constexpr uint32_t kTextRecordType = 100;
  static constexpr uint32_t kTextRecordVersion = 100;
  static constexpr int kStateTextsSize = 1024;

  /// Kind 20; point flag 1; empty state texts; font size 12; not bold; colour 0, 0, 0.
  vDnyTextItemDef(int32_t x, int32_t y, int32_t width, int32_t height, const vItemCommon &common);
  explicit vDnyTextItemDef(pStreamReader &parent);
  vDnyTextItemDef(const vDnyTextItemDef &) = default;
  vDnyTextItemDef &operator=(const vDnyTextItemDef &) = default;

  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vDnyTextItemDef(*this); }

  /// The texts to show for the point's values (value and text pairs).
  char StateTexts[kStateTextsSize] = {};
  int32_t FontSize = 12;
  uint8_t Bold = 0;
  int32_t Red = 0; ///< text colour
  int32_t Green = 0;
  int32_t Blue = 0;
};

/// Kind 22: a digital point shown by one of two images. After the point
/// record, record 8007 version 203.
class vDigitalImgItemDef : public vPointItemDef {
public:
  static constexpr uint32_t kImageRecordType = 8007;
  static constexpr uint32_t kImageRecordVersion = 203;
  /// The first version that stores the image names and kinds.
  static constexpr uint32_t kNamesVersion = 201;

  /// Point flag 1; two new empty images, empty names, image kinds 0.
  vDigitalImgItemDef(int32_t x, int32_t y, int32_t width, int32_t height, int32_t kind, const vItemCommon &common);
  explicit vDigitalImgItemDef(pStreamReader &parent);
  /// Shares both images of other.
  vDigitalImgItemDef(const vDigitalImgItemDef &) = default;
  vDigitalImgItemDef &operator=(const vDigitalImgItemDef &) = default;

  /// An empty image holder is written as an empty image, so both are always present.
  void Write(pStreamW &parent) const override;
  vPageItemDef *Copy() const override { return new vDigitalImgItemDef(*this); }

  RefHolder<Blob> FirstImage;
  char FirstImageName[kTextSize] = {};
  int32_t FirstImageKind = 0;
  RefHolder<Blob> SecondImage;
  char SecondImageName[kTextSize] = {};
  int32_t SecondImageKind = 0;
};
