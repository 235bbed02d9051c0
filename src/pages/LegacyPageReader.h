// LegacyPageReader: the reader of the viewer pages that project files of
// versions 5002 to 5505 store in their older layout (fixed-width raw fields,
// item kinds numbered in their own way, one small record per item part).
// Each old page becomes a current PageDef with current page items; nothing
// is ever written in the old layout.
#pragma once

#include "base/RefHolder.h"
#include "pages/PageDef.h"

#include <cstdint>

class pStreamReader;

/// The first and the last project version whose pages use the old layout.
inline constexpr uint32_t kFirstLegacyPageVersion = 5002;
inline constexpr uint32_t kLastLegacyPageVersion = 5505;

/// The error text of an old page that cannot be read.
inline constexpr const char kLegacyPageDamaged[] = "A viewer page of the old project file is damaged";

/// Reads the reader's next nested record as an old-layout page: scale, name,
/// the items, title. The page is 1700 x 900 with background 240, 240, 240;
/// making it notifies parent once, and every item appended (and every point
/// item's point) once more.
///
/// Texts the record ends before keep their defaults. A record that is
/// missing, ends inside a field or before a number it needs (item count,
/// kind code, geometry, text style, read-only byte, curve count), or holds a
/// count that its bytes cannot carry gives an empty holder, with
/// kLegacyPageDamaged in error; the reader has then moved past the record.
RefHolder<PageDef> ReadLegacyPage(PageDefParent *parent, pStreamReader &reader, const char **error = nullptr);
