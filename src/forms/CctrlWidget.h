// CctrlWidget: the window of the class "formcctrl". It turns Qt's events into
// the window messages of a custom control and runs them through its window
// procedure into the Cctrl it owns: keys as virtual-key codes with the key
// data, mouse messages with key flags and signed 16-bit client coordinates,
// paint events as Cctrl::paint on a DrawContext.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

class Cctrl;

class CctrlWidget : public QWidget {
public:
  explicit CctrlWidget(QWidget *parent = nullptr);
  /// Calls Cctrl::destroyed, then deletes the Cctrl.
  ~CctrlWidget() override;

  /// Creation: the factories registered for the id make the Cctrl (else a
  /// plain one). The window is placed and sized before.
  void create(int32_t id, intptr_t createData = 0);
  Cctrl *control() const { return control_.get(); }
  int32_t controlid() const { return id_; }

  /// Runs a message through the window procedure, as sending it to the
  /// window does; messages from kWmUser up reach Cctrl::othermsg.
  intptr_t sendmessage(uint32_t message, uintptr_t first, intptr_t second);

  /// The window text, as Cctrl::wmgettext answers it.
  QString text() const;
  void settext(const QString &text);

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  intptr_t windowproc(uint32_t message, uintptr_t first, intptr_t second);
  void mouseevent(QEvent *event);
  void keyevent(QEvent *event);

  std::unique_ptr<Cctrl> control_;
  int32_t id_ = 0;
};

/// The Windows virtual-key code of a Qt key (0 when it has none).
int32_t VirtualKeyOf(int qtKey);
