// Where a key a person presses in a form goes: one decision (route_key) for every key, which
// the backend's key hooks ask and follow. Qt brings a key press to these stages in turn, as far
// as the one before lets it go on:
//
//   stage       where Qt brings the key                       the hook that asks
//   focused     the focused widget, before the widget sees it  the application's key filter
//   item_view   a tree's or list's own key handling            its keyPressEvent (item_keys.h)
//   label_edit  a tree's or list's in-place label editor       its keyPressEvent (label_editor.h)
//   form        the form's window: a key no widget took        the form's keyPressEvent
//
// The route, K being the control's key_down (its OnKeyDown) with the key's code and shift state:
//
//   stage       key                                        K    then
//   focused     a system key (Alt+letter or digit, F10)    yes  the menus of the window that
//               in a control                                    embeds the form; never typed
//   focused     another key in a tree or list, or in its   no   the widget's own: the item_view
//               label editor                                    or label_edit stage
//   focused     another key in another control             yes  the widget's own (an edit types)
//   focused     any key outside the forms' controls        no   the widget's own
//   item_view   arrows, Home, End, Page Up/Down, + - *,    yes  the widget's own: it moves its
//               Space                                           current item
//   item_view   Enter, Escape, Tab                         yes  on to the form
//   item_view   any other                                  yes  the control's alone
//   label_edit  Enter / Escape                             no   the edit ends with / without the
//                                                               text; the key goes no further
//   label_edit  any other                                  no   the editor's own (it types)
//   form        Enter, the form having a default button    no   the default button is pressed
//   form        Escape, the form having a cancel button    no   the cancel button is pressed
//   form        any other                                  no   nothing
//
// Tab and Shift+Tab (without Ctrl or Alt) reach no stage after the focused one unless the
// widget types them (a memo that wants tabs): Qt moves the focus, and the form's window moves it
// in the form's own tab order (press_tab). So a tree's or a list's key_down never sees them,
// while another control's sees them at the focused stage.
// A button's mnemonic (Alt with its underlined letter) is Qt's shortcut and clicks the button
// before any stage.
//
// The widget's own handling reaches the model a second time, through the widget's signals, as
// a click does: an edit's text edited (type_text), a tree's current item changed (select) or
// node expanded, a list's current item moved by a key (click_item), a button clicked (Space, or
// Enter on the focused default button).
//
// Main thread only.
#pragma once

#include "platform/forms_qt/backend_impl.h"

class QKeyEvent;
class QWidget;

namespace platform::forms_qt {

// The property that marks a tree's or list's widget: it takes its keys at the item_view stage.
inline constexpr const char* own_keys = "zor_own_keys";

enum class KeyStage { focused, item_view, label_edit, form };

enum class KeyThen {
    widget,          // the widget's own handling runs (the event goes on to it)
    to_form,         // ignored: Qt hands it on to the form's window
    control_alone,   // accepted: no widget sees it
    menus,           // taken to the menus of the window that embeds the form
    default_button,  // the form's default button is pressed
    cancel_button,   // the form's cancel button is pressed
    end_edit,        // the label edit ends with the editor's text
    cancel_edit,     // the label edit ends without it
};

struct KeyRoute {
    bool key_down = false;  // the control's key_down runs first
    KeyThen then = KeyThen::widget;
};

// What a key's route depends on besides the key and the stage.
struct KeyPlace {
    bool in_control = false;      // focused: the focus is in a control's widget
    bool in_item_view = false;    // focused: that control is a tree or a list (own_keys)
    bool default_button = false;  // form: the form has a default button
    bool cancel_button = false;   // form: the form has a cancel button
};

// The route of the key at the stage (the table above).
KeyRoute route_key(const QKeyEvent& key, KeyStage stage, const KeyPlace& place);

// Follows the route of the key at a stage the backend's state takes part in (focused: `at` is
// the focused widget; item_view: the tree's or list's widget; form: the form's window): the
// control's key_down, the menus, the form's buttons, the event accepted or ignored. True when
// the widget's own handling runs next, which the caller then runs (the focused stage lets Qt
// deliver the event).
bool take_key(Impl& impl, QWidget& at, QKeyEvent& event, KeyStage stage);

}  // namespace platform::forms_qt
