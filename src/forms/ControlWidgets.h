// ControlWidgets: the Qt widget made for each control line of a dialog
// resource, chosen by its class name and style bits, and the dialog font and
// resource images the framework shows.
#pragma once

#include "forms/DialogUnits.h"
#include "platform/ResourceScript.h"

#include <QFont>
#include <QPixmap>

class QWidget;
class QIcon;

/// Makes the widget of a control line as a child of parent, placed and sized
/// in pixels with the dialog's units. A class without a widget of its own
/// gets a plain placeholder widget.
QWidget *CreateControlWidget(const ControlResource &control, QWidget *parent, const DialogUnits &units);

/// True for the class names the framework knows (compared ignoring case).
bool IsKnownControlClass(const std::string &className);

/// The dialog's font, with its pixel size fitted so the average character is
/// no wider than the base units allow.
QFont DialogFont(const DialogResource &dialog, const DialogUnits &units);

/// An ICON or BITMAP resource of the program as a pixmap (null when missing
/// or unreadable). Bitmaps can have their pure green pixels (0, 255, 0)
/// replaced by the button-face colour.
QPixmap ResourcePixmap(int32_t id, ImageResource::Kind kind, bool replaceGreen = false);
/// Replaces every pure green pixel with the button-face colour.
QPixmap ReplaceGreenPixels(const QPixmap &pixmap);
