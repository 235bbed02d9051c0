// PageDef: one viewer page of a project (its ordered items, size and page
// header), the owner callbacks a page uses, and the page factories and
// record (6500).
#pragma once

#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "pages/PageItemDef.h"

#include <cstdint>

class Blob;
class Cord;
class FncBlkDef;
class pStreamW;
class pStreamReader;
class vPageHeader;

/// The owner of pages (the project manager).
class PageDefParent {
public:
  /// A page or one of its items changed: the project marks itself changed.
  virtual void PageDefChanged() = 0;
  /// The block a level-4 address names, or null.
  virtual FncBlkDef *GetBlockByCord(const Cord &cord) = 0;

protected:
  ~PageDefParent() = default;
};

/// A page is the owner (PageItemDefParent) of every item on it: an item's
/// change adds one to the header's change counter and is passed on to the
/// page's parent; block look-ups go to the parent (null without one).
class PageDef : public PageItemDefParent, public ErrorHandler {
public:
  static constexpr uint32_t kRecordType = 6500;
  static constexpr uint32_t kRecordVersion = 104;
  static constexpr int kTextSize = 256; ///< name, title and image name: 255 characters
  static constexpr int32_t kDefaultWidth = 1700;
  static constexpr int32_t kDefaultHeight = 900;
  static constexpr double kDefaultScale = 0.75;
  static constexpr int32_t kDefaultBackColor = 240;

  virtual ~PageDef() = default;

  /// Appends record 6500 version 104 to the parent: the header record 8013,
  /// the item count, each item's kind and records, the width and height.
  virtual bool Write(pStreamW &parent) const = 0;

  virtual const char *GetName() const = 0;
  /// Copies at most 255 characters (null gives "") and notifies as an item
  /// change does.
  virtual void SetName(const char *name) = 0;
  virtual const char *GetTitle() const = 0;
  /// At most 255 characters; no notification (nor for any setter below).
  virtual void SetTitle(const char *title) = 0;
  virtual double GetScale() const = 0;
  virtual void SetScale(double scale) = 0;
  /// The page editor's canvas size in pixels at the page's scale.
  virtual int32_t GetViewWidth() const = 0;
  virtual void SetViewWidth(int32_t width) = 0;
  virtual int32_t GetViewHeight() const = 0;
  virtual void SetViewHeight(int32_t height) = 0;
  virtual void GetSize(int32_t &width, int32_t &height) const = 0;
  virtual void SetSize(int32_t width, int32_t height) = 0;
  virtual void GetBackColor(int32_t &red, int32_t &green, int32_t &blue) const = 0;
  virtual void SetBackColor(int32_t red, int32_t green, int32_t blue) = 0;
  /// The name is copied (255 characters at most), a new blob with a copy of
  /// the count bytes replaces the held one, and the image kind (1 PNG,
  /// 2 JPEG, 3 GIF, 4 other) is stored. Null bytes or a count below 0 give
  /// an empty blob.
  virtual void SetBackgroundImage(const char *fileName, const void *bytes, int32_t count, int32_t kind) = 0;
  /// The held image (never empty) and its kind.
  virtual RefHolder<Blob> GetBackgroundImage(int32_t &kind) const = 0;
  virtual const char *GetBackgroundImageName() const = 0;
  /// Reload the background image when its file changes (page editor); kept
  /// while the program runs only, false after reading a page.
  virtual bool GetTrackBackground() const = 0;
  virtual void SetTrackBackground(bool track) = 0;
  /// The header's change counter: 100 for a new header, one more for every
  /// item change and every SetName.
  virtual int32_t GetRevision() const = 0;
  /// Tells this state of the page from every other state of it and of any
  /// other page of the process: a new value after every change (the header's
  /// setters, items inserted, removed, moved or changed, references renamed).
  /// Never stored; may be read from any thread.
  virtual uint64_t GetEditStamp() const = 0;
  /// The page header (name, title, third text, change counter, scale, view
  /// size, background image and colour); its item list stays empty.
  virtual const vPageHeader &Header() const = 0;

  virtual int32_t ItemCount() const = 0;
  /// Item index (drawn in list order, later over earlier), or null for an
  /// index outside 0 to ItemCount() - 1. The page keeps the reference.
  virtual PageItemDef *Item(int32_t index) const = 0;
  /// The shared holder of item index; empty outside 0 to ItemCount() - 1.
  virtual RefHolder<PageItemDef> ItemHolder(int32_t index) const = 0;
  /// The item's position (pointer comparison), -1 when it is not on the page.
  virtual int32_t ItemIndex(const PageItemDef *item) const = 0;
  /// Appends the item at the end whatever the position, then notifies; an
  /// empty holder is not added. The item should have been made with this
  /// page as its page.
  virtual void InsertItem(const RefHolder<PageItemDef> &item, int32_t position) = 0;
  /// Removes item index and notifies; an index outside the list does nothing.
  virtual void RemoveItem(int32_t index) = 0;
  /// Moves the item to newIndex, the others keeping their order; nothing
  /// changes when the item is not on the page or newIndex lies outside the
  /// list. No notification.
  virtual void MoveItem(const PageItemDef *item, int32_t newIndex) = 0;
  /// The deepest project-tree level (1 to 4) the points shown share:
  /// CommonCordLevel of the addresses of the point items whose block
  /// resolves and of every history-graph curve; 4 when there are none.
  virtual int32_t CommonPointLevel() = 0;
  /// Passes the change of a definition's name or address to every item in
  /// list order; no notification.
  virtual void UpdateRefs(const Cord &oldCord, const Cord &newCord) = 0;
};

/// A new page named name (title the same), 1700 × 900, scale 0.75,
/// background 240, 240, 240, no items; naming it notifies the parent once.
RefHolder<PageDef> CreatePageDef(PageDefParent *parent, const char *name);
/// A copy of source for parent: scale, name (notifying), size, background
/// colour and image (a copy of the bytes), clones of every item in order,
/// title. The change counter starts anew, view size 0 × 0, no third text.
RefHolder<PageDef> CopyPageDef(PageDefParent *parent, const PageDef &source);
/// Reads the reader's next nested record as record 6500 (type and version
/// not checked), without notifying. Fields the record does not hold keep
/// the new-page values (empty name and title); never empty.
RefHolder<PageDef> ReadPageDef(PageDefParent *parent, pStreamReader &reader);
