/*
 * Gives the keyboard back to the window that was active when a top-level window appeared, once
 * that window hides and no other window took the keyboard. FocusReturn watches every object's Show
 * and Hide events. On Show it records the opener in openers_. On Hide it removes the entry and
 * reactivates the opener only if the opener still exists and is visible, and keyboard_went_nowhere
 * finds the keyboard unowned. give_keyboard_to stands apart: it moves the keyboard into a given
 * window directly.
 */
#include "platform/forms_qt/focus_return.h"

#include <QApplication>
#include <QEvent>
#include <cstdlib>

#ifdef ZOR_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace platform::forms_qt {

namespace {

// Popups and tool tips are excluded, so menus, drop-down lists and tips never record or restore an
// opener.
bool is_dialog_like(const QWidget& w) {
    return w.isWindow() && w.windowType() != Qt::Popup && w.windowType() != Qt::ToolTip;
}

// True when no window has the keyboard now that `gone` hid. On X the server is asked (the
// toolkit hears of the focus only later); elsewhere the toolkit's active window decides.
bool keyboard_went_nowhere(const QWidget& gone) {
#ifdef ZOR_HAVE_XCB
    // The X server is asked only when the application runs on X and has a connection; otherwise
    // the toolkit's active window is used.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        // A failed query counts as the keyboard having gone somewhere, so nothing is reactivated.
        if (!reply) return false;
        const xcb_window_t focus = reply->focus;
        std::free(reply);
        // The keyboard is unowned when the server reports no focus, the pointer root, the screen's
        // root window, or the hidden window itself.
        return focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root ||
               focus == static_cast<xcb_window_t>(gone.winId());
    }
#endif
    const QWidget* active = QApplication::activeWindow();
    return !active || active == &gone;
}

}  // namespace

void give_keyboard_to(QWidget& window) {
#ifdef ZOR_HAVE_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
        // If the window goes away, the focus reverts to its parent. The flush sends the request
        // now instead of waiting for the next batch.
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window.winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(connection);
        return;
    }
#endif
    window.activateWindow();
}

bool FocusReturn::eventFilter(QObject* watched, QEvent* event) {
    // The filter only watches and always returns false, so every event still reaches its widget.
    if ((event->type() != QEvent::Show && event->type() != QEvent::Hide) || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!is_dialog_like(*window)) return false;
    if (event->type() == QEvent::Show) {
        QWidget* active = QApplication::activeWindow();
        // A window already active when shown has no opener to return to. A second Show before a
        // Hide replaces the first opener.
        if (active != window) openers_[window] = active;
        return false;
    }
    const auto it = openers_.find(window);
    if (it == openers_.end()) return false;
    // The entry is erased before any activation, so a window has at most one pending return. The
    // QPointer becomes null if the opener was deleted meanwhile, which skips the activation.
    const QPointer<QWidget> opener = it->second;
    openers_.erase(it);
    if (opener && opener->isVisible() && keyboard_went_nowhere(*window)) opener->activateWindow();
    return false;
}

}  // namespace platform::forms_qt
