// The page editor's entries in the main window's tables, which start-up
// fills before it makes the main window.
#pragma once

struct MainWindowPages;

/// Fills the page editor's entries of the main window's table: a new, empty
/// page-item clipboard whenever the main window closes the open project, the
/// new page dialog for "New Page" and "Duplicate Page", the stand-alone
/// viewer dialog, and the editor page (the page's items, each opened in its
/// item dialog).
void InstallPageEditor(MainWindowPages &pages);
