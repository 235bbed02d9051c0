// The page editor's entries in the main window's tables, which start-up
// fills before it makes the main window.
#pragma once

struct MainWindowPages;

/// Fills the page editor's entries of the main window's table: the viewer
/// page editor with its page properties dialog, a new, empty page-item
/// clipboard whenever the main window closes the open project, the new page
/// dialog for "New Page" and "Duplicate Page", and the stand-alone viewer
/// dialog.
void InstallPageEditor(MainWindowPages &pages);
