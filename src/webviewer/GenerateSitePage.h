// GenerateSitePage: turns one site page into the pieces of its browser page
// and writes them into a page collector: title, SVG style and view box, the
// background image, per item an SVG fragment made from the item kind's
// template and a script object, the lists of script objects the page script
// walks, and the points the browser may write.
#pragma once

class VSPageCollector;
class vPageDef;

/// Fills a fresh collector from the page. Group boxes come first (drawn
/// underneath), then images, then every other item, each pass in stored
/// order.
void GenerateSitePage(VSPageCollector &collector, const vPageDef &page);
