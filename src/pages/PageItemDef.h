// PageItemDef: the project-side form of one item of a viewer page, holding
// the item's viewer item definition; the owner callbacks an item uses, the
// items that show no point (text, link, history graph, image, group box) and
// the item factories (read by kind, clone, copy of the viewer definition).
#pragma once

#include "base/RefHolder.h"
#include "pages/vPageItemDef.h"

#include <cstdint>

class Cord;
class FncBlkDef;
class pStreamW;
class pStreamReader;

/// The owner of page items (their page).
class PageItemDefParent {
public:
  /// An item changed: the page counts the change and tells its own parent.
  virtual void PageItemChanged() = 0;
  /// The block a level-4 address names, or null (always null for a page
  /// outside a project).
  virtual FncBlkDef *GetBlockByCord(const Cord &cord) = 0;

protected:
  ~PageItemDefParent() = default;
};

/// The items of kinds 3 to 5, 8, 9 and 11 to 22 show a point (PointItemDef);
/// kinds outside 1 to 22 have no class.
class PageItemDef {
public:
  virtual ~PageItemDef() = default;
  PageItemDef(const PageItemDef &) = delete;
  PageItemDef &operator=(const PageItemDef &) = delete;

  /// The held viewer item definition.
  virtual vPageItemDef &GetVDef() = 0;
  virtual const vPageItemDef &GetVDef() const = 0;
  /// Follows a definition of the project whose name or address changed;
  /// only the items that name points (point items, the graph's curves) hold
  /// a reference.
  virtual void UpdateRefs(const Cord &oldCord, const Cord &newCord);
  /// Appends the held definition's records (base record, then the class's).
  virtual void Write(pStreamW &parent) const;

  /// The kind of the held viewer item definition.
  int32_t Kind() const;
  /// The page the item belongs to (not owned; may be null).
  PageItemDefParent *GetPage() const { return page_; }

  /// The held viewer definition's position and size (logical units).
  int32_t GetX() const;
  int32_t GetY() const;
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  void SetLeft(int32_t x);
  void SetTop(int32_t y);
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);

protected:
  explicit PageItemDef(PageItemDefParent *page) : page_(page) {}

private:
  PageItemDefParent *page_;
};

/// Kind 1.
class TextItemDef : public PageItemDef {
public:
  /// Reads the base record and the text record from parent.
  TextItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// Colour 0, 0, 0.
  TextItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height, int32_t fontSize,
              bool bold, const char *text);
  TextItemDef(PageItemDefParent *page, const vTextItemDef &def);

  vTextItemDef &GetVDef() override { return def_; }
  const vTextItemDef &GetVDef() const override { return def_; }

private:
  vTextItemDef def_;
};

/// Kind 2: a link to another page of the project.
class LinkItemDef : public PageItemDef {
public:
  LinkItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// linkName is the text shown, linkTarget the name of the page opened.
  LinkItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height, const char *linkName,
              const char *linkTarget);
  LinkItemDef(PageItemDefParent *page, const vLinkItemDef &def);

  vLinkItemDef &GetVDef() override { return def_; }
  const vLinkItemDef &GetVDef() const override { return def_; }

private:
  vLinkItemDef def_;
};

/// Kind 6: a history graph with one curve per point.
class GraphItemDef : public PageItemDef {
public:
  GraphItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// No curves.
  GraphItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height);
  GraphItemDef(PageItemDefParent *page, const vHistGraphItemDef &def);

  vHistGraphItemDef &GetVDef() override { return def_; }
  const vHistGraphItemDef &GetVDef() const override { return def_; }
  /// Every curve's point path follows the change as a point item's does.
  /// No notification.
  void UpdateRefs(const Cord &oldCord, const Cord &newCord) override;

private:
  vHistGraphItemDef def_;
};

/// Kind 7.
class ImgItemDef : public PageItemDef {
public:
  ImgItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// An empty image.
  ImgItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height);
  /// Shares the image bytes with def.
  ImgItemDef(PageItemDefParent *page, const vImgItemDef &def);

  vImgItemDef &GetVDef() override { return def_; }
  const vImgItemDef &GetVDef() const override { return def_; }

private:
  vImgItemDef def_;
};

/// Kind 10.
class GroupBoxItemDef : public PageItemDef {
public:
  GroupBoxItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// An empty caption.
  GroupBoxItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height);
  GroupBoxItemDef(PageItemDefParent *page, const vGroupBoxItemDef &def);

  vGroupBoxItemDef &GetVDef() override { return def_; }
  const vGroupBoxItemDef &GetVDef() const override { return def_; }

private:
  vGroupBoxItemDef def_;
};

/// True for the kinds 1 to 22 that have an item class.
bool IsPageItemKind(int32_t kind);
/// A new item of the class kind selects, for page, reading its records from
/// parent; empty for a kind outside 1 to 22 (nothing is read then).
RefHolder<PageItemDef> ReadPageItemDef(PageItemDefParent *page, int32_t kind, pStreamReader &parent);
/// A new item of the same class for page, holding a copy of the item's
/// viewer definition (image bytes shared); its records are the item's
/// records byte for byte. Empty for a kind outside 1 to 22.
RefHolder<PageItemDef> ClonePageItem(const PageItemDef &item, PageItemDefParent *page);
/// A new viewer item definition of the item's class, copied from the
/// item's; empty for a kind outside 1 to 22.
RefHolder<vPageItemDef> CopyViewerItemDef(const PageItemDef &item);
