// ControlWidgets: the Qt widget made for each control line of a dialog
// resource, chosen by its class name and style bits, and the dialog font and
// resource images the framework shows.
#pragma once

#include "forms/DialogUnits.h"
#include "platform/ResourceScript.h"

#include <QAbstractSlider>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QListWidget>
#include <QPixmap>
#include <QRadioButton>

#include <functional>

class QWidget;
class QIcon;

/// A radio button that the user's click does not check (the plain radio
/// style): the program checks it.
class ManualRadioButton : public QRadioButton {
public:
  using QRadioButton::QRadioButton;

protected:
  void nextCheckState() override {}
};

/// A group box drawn as a dialog draws it: the frame's top edge runs through
/// the middle of the title, so the controls laid out just below the title
/// stand inside the frame, not on its edge.
class FormGroupBox : public QGroupBox {
public:
  using QGroupBox::QGroupBox;

protected:
  void paintEvent(QPaintEvent *event) override;
};

/// A combo box that says when its list is about to drop down, and keeps the
/// height its resource gave the dropped-down list.
class FormComboBox : public QComboBox {
public:
  using QComboBox::QComboBox;
  void showPopup() override;

  /// Called before the list drops down.
  std::function<void()> dropping;
  /// Height of the combo box with its list dropped down, in pixels.
  int droppedHeight = 0;
};

/// A list box that can scroll sideways by a set extent, as wide as its
/// longest line may be.
class FormListBox : public QListWidget {
public:
  using QListWidget::QListWidget;
  /// The width in pixels the list can be scrolled across; 0 for none.
  void setextent(int pixels);
  int extent() const { return extent_; }

protected:
  void updateGeometries() override;

private:
  int extent_ = 0;
};

/// The up-down control: a pair of arrow buttons that step a position within
/// limits. The limits may run downwards (lower above upper): the up arrow
/// then steps towards the upper limit all the same.
class UpDownControl : public QAbstractSlider {
public:
  explicit UpDownControl(Qt::Orientation orientation, QWidget *parent = nullptr);
  void setlimits(int lower, int upper);
  QSize sizeHint() const override;

  /// Edit that shows the position (the buddy), or null.
  QWidget *buddy = nullptr;

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

private:
  /// The half under the point: +1 towards the upper limit, -1 away from it.
  int half(const QPoint &p) const;
  SliderAction stepaction(int direction) const;

  bool reversed_ = false;
  int pressed_ = 0;
};

/// The drawn progress bar ("customprogress"): a sunken frame in the button
/// face with a blue bar across the given fraction of its width.
class CustomProgressBar : public QWidget {
public:
  using QWidget::QWidget;
  /// 0 to 1; anything else (also not a number) is taken as the nearer end.
  void setfraction(double fraction);
  double fraction() const { return fraction_; }

  static constexpr QRgb kBar = 0xFF3399FF;      ///< RGB(51, 153, 255)
  static constexpr QRgb kShadow = 0xFF969696;   ///< RGB(150, 150, 150)

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  double fraction_ = 0;
};

/// Makes the widget of a control line as a child of parent, placed and sized
/// in pixels with the dialog's units. A class without a widget of its own
/// gets a plain placeholder widget.
QWidget *CreateControlWidget(const ControlResource &control, QWidget *parent, const DialogUnits &units);

/// Binds an up-down control made with UDS_AUTOBUDDY to the control made just
/// before it: UDS_ALIGNRIGHT or UDS_ALIGNLEFT puts the arrows on that side of
/// it (the buddy gives up their width), UDS_SETBUDDYINT shows the position in it.
void AttachBuddy(UpDownControl *upDown, QWidget *previous, uint32_t style);

/// True for the class names the framework knows (compared ignoring case).
bool IsKnownControlClass(const std::string &className);

/// The dialog's font: its face, or the installed face made with the same
/// metrics for the faces dialogs were drawn with (Liberation Sans for the
/// dialog and Arial-metric faces), at its size in points at 96 dots per inch.
QFont DialogFont(const DialogResource &dialog);

/// The dialog units of a font as a dialog manager derives them: the average
/// width of the 52 letters A-Z and a-z, rounded, and the character height
/// (ascent and descent each rounded up).
DialogUnits DialogUnitsOf(const QFont &font);

/// An ICON or BITMAP resource of the program as a pixmap (null when missing
/// or unreadable). Bitmaps can have their pure green pixels (0, 255, 0)
/// replaced by the button-face colour.
QPixmap ResourcePixmap(int32_t id, ImageResource::Kind kind, bool replaceGreen = false);
/// Replaces every pure green pixel with the button-face colour.
QPixmap ReplaceGreenPixels(const QPixmap &pixmap);
