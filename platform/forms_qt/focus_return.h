// The keyboard back to the window that opened a dialog, once the dialog is gone.
//
// Without a window manager nobody gives the keyboard focus to another window when the window
// that had it goes: the keys a person types next reach no window until one is clicked. A
// window that shows (a form's message box or dialog, or a dialog of the program's own)
// remembers the window that was active then; when it hides and the keyboard went nowhere, that
// window is made active again. Menus, drop-down lists and tool tips are left to the toolkit.
// Where a window manager gave the keyboard to some window, nothing is done.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <unordered_map>

namespace platform::forms_qt {

class FocusReturn : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::unordered_map<const QWidget*, QPointer<QWidget>> openers_;
};

// The keyboard to WINDOW, a window whose X window sits inside another's (an editor in a host
// window). On X the server is asked at once and without a time stamp: a window manager's
// focus change made meanwhile would make the toolkit's older stamp void, and the keys would
// stay with the outer window.
void give_keyboard_to(QWidget& window);

}  // namespace platform::forms_qt
