// The display section of the touch thermostat (model type 31): the header
// record, one item per home page, the parameter rows and block lists the
// items use, and the list entries, equal lists stored once.
//
// A home page maps onto a display item field by field: its layout is the
// item kind, its title and hidden flag the item text and its suppressing
// flag, its two page flags the item flags, parameters 1 to 7 the parameter
// slots, icons 1 to 5 the set lists and icons 6 to 8 the item's own lists.
#include "compiler/KelvarProg.h"

#include "blocks/FncBlkDef.h"
#include "compiler/CompactProgBase.h"
#include "project/MarloEDisplayDef.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// A list row to write: set list n (1 to 5) or own list n (1 to 3).
struct KelvarListSlot {
  bool own;
  int32_t n;
};

// The order of the entries fixes the order of an item's parameter and list rows in the image, so
// reordering a shape changes the meaning of the rows that are written.
struct KelvarItemKind {
  std::vector<std::pair<int32_t, uint32_t>> params; ///< {slot 1 to 7, role}
  std::vector<KelvarListSlot> lists;
};

// The index is not checked here, and a kind outside 0 to 6 would read past the array; the caller
// maps unknown layouts to 0 first. Slots are listed one by one because they need not run in
// sequence: kind 1 takes set lists 1, 3 and 5 interleaved with own lists 1 to 3.
const KelvarItemKind &KelvarItemKindOf(int32_t kind) {
  static const std::vector<KelvarListSlot> allSets = {{false, 1}, {false, 2}, {false, 3}, {false, 4}, {false, 5}};
  static const std::array<KelvarItemKind, 7> kinds = {{
      {{{1, 2}}, {}},
      {{{1, 3}, {2, 4}}, {{false, 1}, {true, 1}, {false, 3}, {true, 2}, {false, 5}, {true, 3}}},
      {{{1, 3}, {2, 4}, {3, 3}, {4, 4}}, {{false, 1}, {false, 2}}},
      {{{1, 1}, {2, 1}, {3, 1}}, allSets},
      {{{1, 1}, {2, 1}, {3, 0}, {4, 0}}, allSets},
      {{{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, allSets},
      {{{1, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, {}},
  }};
  return kinds[static_cast<size_t>(kind)];
}

constexpr int32_t kKelvarOwnListBase = 5; ///< own lists follow the five set lists among the icons

} // namespace

// Works in two passes. The first walks the pages and collects the item, parameter and list rows
// together with the distinct lists; the second writes the four tables one behind the other. Each
// table header needs its row count before the first row goes out, hence the collecting. Returns
// the position behind the last list entry.
int64_t KELVARProgImpl::WriteDisplaySection(int64_t at, MarloEDisplayDef &display) {
  const int32_t items = display.Count();
  const int64_t header = at;
  PutDisplayOptions(header, display);
  image_.PutU8(header + 2, static_cast<uint32_t>(std::min(items, 255)));
  at += KelvarLayout::kOptionRecordSize;

  struct ItemRow {
    uint32_t kind;
    uint16_t firstParam, params, firstList, lists;
    std::string text;
    uint8_t flags;
  };
  // Holds a pointer into the page instead of a copy, as storedLists does for icon values, so the
  // pages must stay alive and unchanged until the tables are written.
  struct ParamRow {
    const HomePageParam *param;
    uint32_t role;
  };
  struct ListRow {
    uint16_t block, first, count;
  };
  std::vector<ItemRow> itemRows;
  std::vector<ParamRow> paramRows;
  std::vector<ListRow> listRows;
  std::vector<const std::vector<HomePageIcon::ValueIcon> *> storedLists; // in entry order
  // Runs parallel to storedLists: element k is the entry number at which stored list k begins.
  std::vector<uint32_t> storedFirst;
  uint32_t entryCount = 0;
  uint16_t lastFirstList = 0;

  for (int32_t i = 0; i < items; ++i) {
    RefHolder<HomePage> page = display.EntryAt(i);
    if (!page)
      continue;
    // An unknown layout is written as kind 0, with one parameter and no lists, which also keeps
    // the shape lookup inside its table.
    const bool known = page->Layout >= 0 && page->Layout <= 6;
    const int32_t kind = known ? page->Layout : 0;
    const KelvarItemKind &shape = KelvarItemKindOf(kind);
    ItemRow row{static_cast<uint32_t>(kind), static_cast<uint16_t>(paramRows.size()),
                static_cast<uint16_t>(shape.params.size()), 0, 0, page->TitleHidden ? std::string() : page->Title,
                static_cast<uint8_t>((page->PageFlag1 ? 2 : 0) | (page->PageFlag2 ? 16 : 0))};
    for (const auto &[slot, role] : shape.params)
      paramRows.push_back({&page->Params[slot - 1], role});
    if (!shape.lists.empty()) {
      row.firstList = static_cast<uint16_t>(listRows.size());
      row.lists = static_cast<uint16_t>(shape.lists.size());
      lastFirstList = row.firstList;
      for (const KelvarListSlot &slot : shape.lists) {
        // The slot numbers count from 1 and the icons from 0: set list 3 is icon index 2, own list
        // 2 is index 5 + 2 - 1 = 6.
        const HomePageIcon &icon = page->Icons[(slot.own ? kKelvarOwnListBase : 0) + slot.n - 1];
        const auto count = static_cast<uint16_t>(std::min<size_t>(icon.Values.size(), 0xFFFF));
        uint32_t first = entryCount;
        bool stored = false;
        // Searches the lists stored so far for an equal one. Lengths are compared first, so
        // std::equal cannot run past the shorter list. Lists of 3 and 2 entries followed by a copy
        // of the first get the start entries 0, 3 and 0, and entryCount ends at 5. An empty list
        // matches an earlier empty one and adds no entries.
        for (size_t k = 0; k < storedLists.size() && !stored; ++k) {
          const auto &other = *storedLists[k];
          if (std::min<size_t>(other.size(), 0xFFFF) == count &&
              std::equal(other.begin(), other.begin() + count, icon.Values.begin(),
                         [](const auto &a, const auto &b) { return a.Value == b.Value && a.Icon == b.Icon; })) {
            first = storedFirst[k];
            stored = true;
          }
        }
        if (!stored) {
          storedLists.push_back(&icon.Values);
          storedFirst.push_back(entryCount);
          entryCount += count;
        }
        listRows.push_back({BlockIndexOf(icon.Input.Text()), static_cast<uint16_t>(first), count});
      }
    } else if (kind == 6) {
      // Kind 6 has no list rows, yet its first-list field repeats that of the latest earlier item
      // with lists, or 0 if there was none. Its list count stays 0.
      row.firstList = lastFirstList;
    }
    itemRows.push_back(std::move(row));
  }

  // The header slots 378, 390, 402 and 414 lie twelve bytes apart, one triple per table. Each is
  // filled while the write position still points at the start of its table.
  PutHeaderTriple(image_, 378, at, static_cast<uint32_t>(itemRows.size()) * KelvarLayout::kDisplayItemRowSize,
                  static_cast<uint32_t>(itemRows.size()));
  for (const ItemRow &row : itemRows) {
    image_.PutU32(at, row.kind);
    image_.PutU16(at + 4, row.firstParam);
    image_.PutU16(at + 6, row.params);
    image_.PutU16(at + 8, row.firstList);
    image_.PutU16(at + 10, row.lists);
    image_.PutText(at + 12, row.text.c_str(), 32);
    image_.PutU8(at + 44, row.flags);
    at += KelvarLayout::kDisplayItemRowSize;
  }

  // From version 33 on a row has one more word at offset 112, so the row size and the byte size in
  // the header depend on the program version.
  const bool withForm = programVersion_ >= 33;
  const int32_t paramSize =
      withForm ? KelvarLayout::kDisplayParamRowSize : KelvarLayout::kDisplayParamRowSizeBefore33;
  PutHeaderTriple(image_, 390, at, static_cast<uint32_t>(paramRows.size() * static_cast<size_t>(paramSize)),
                  static_cast<uint32_t>(paramRows.size()));
  for (const ParamRow &row : paramRows) {
    const HomePageParam &p = *row.param;
    const uint16_t index = BlockIndexOf(p.Input.Text());
    // A found index implies a device, because the constructor fills the name map from the device's
    // blocks.
    RefHolder<FncBlkDef> block = index != KelvarLayout::kNoBlock ? device_->GetBlock(index) : RefHolder<FncBlkDef>();
    const bool text = block && block->GetType() == kBlkTXT;
    const bool fromBlock = block && p.UseBlockDefinitions;
    // A text block overrides the page's own choice: type 2 here, and display style 7 at offset
    // 112.
    image_.PutU32(at, text ? 2u : static_cast<uint32_t>(p.ParamType));
    image_.PutU32(at + 4, row.role);
    image_.PutText(at + 8, p.Label, HomePageParam::kLabelSize);
    // Units, decimals and range come from the block if the page asks for that and the block was
    // found, otherwise from the page. Label, limits and colours are the page's in both cases.
    if (fromBlock) {
      image_.PutText(at + 40, block->Format.GetUnits(), 32);
      image_.PutU32(at + 72, static_cast<uint32_t>(block->Format.GetDecimals()));
      image_.PutF32(at + 76, block->Format.GetMin());
      image_.PutF32(at + 80, block->Format.GetMax());
    } else {
      image_.PutText(at + 40, p.Units, HomePageParam::kUnitsSize);
      image_.PutU32(at + 72, static_cast<uint32_t>(p.Decimals));
      image_.PutF32(at + 76, p.Minimum);
      image_.PutF32(at + 80, p.Maximum);
    }
    image_.PutU16(at + 84, index); // 0xFFFF reads as -1
    image_.PutU8(at + 86, p.ReadOnly);
    image_.PutU16(at + 88, p.TemperatureUnit);
    for (int k = 0; k < 3; ++k)
      image_.PutU32(at + 92 + 4 * k, p.Colours[k]);
    image_.PutF32(at + 104, p.LimitLow);
    image_.PutF32(at + 108, p.LimitHigh);
    if (withForm)
      image_.PutU32(at + 112, text ? 7u : static_cast<uint32_t>(p.DisplayStyle));
    at += paramSize;
  }

  PutHeaderTriple(image_, 402, at, static_cast<uint32_t>(listRows.size()) * KelvarLayout::kDisplayListRowSize,
                  static_cast<uint32_t>(listRows.size()));
  for (const ListRow &row : listRows) {
    image_.PutU32(at, 1);
    image_.PutU16(at + 4, row.block);
    image_.PutU16(at + 6, row.first);
    image_.PutU16(at + 8, row.count);
    at += KelvarLayout::kDisplayListRowSize;
  }

  PutHeaderTriple(image_, 414, at, entryCount * KelvarLayout::kDisplayListEntrySize, entryCount);
  for (const auto *list : storedLists) {
    // Must be the same cap as in the collecting pass, or the entries written would no longer add
    // up to entryCount and the stored start entries would point at the wrong values.
    const size_t count = std::min<size_t>(list->size(), 0xFFFF);
    for (size_t k = 0; k < count; ++k) {
      image_.PutF32(at, (*list)[k].Value);
      image_.PutU32(at + 4, static_cast<uint32_t>((*list)[k].Icon));
      at += KelvarLayout::kDisplayListEntrySize;
    }
  }
  return at;
}
