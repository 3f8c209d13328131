/*
 * Decides where each key press goes at each stage, and carries that decision out. route_key is a
 * pure function of the key, the stage and a KeyPlace. take_key first builds the KeyPlace from the
 * backend's control map and the form's buttons. It then runs the control's key_down when the route
 * asks for it, and finally accepts, ignores or hands on the event, or acts on the form. The label
 * editor calls route_key directly with an empty place, because none of its decisions depend on the
 * backend.
 */
#include "platform/forms_qt/key_route.h"

#include <QKeyEvent>
#include <QWidget>

#include "platform/forms_qt/keys.h"
#include "platform/forms_qt/system_keys.h"

namespace platform::forms_qt {

using namespace platform::forms;

namespace {

bool is_enter(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

KeyRoute focused_route(const QKeyEvent& key, const KeyPlace& place) {
    // Outside any control, the key_down flag is false, so take_key never needs the control
    // pointer, which is null there.
    if (!place.in_control) return {false, KeyThen::widget};
    // System keys are checked before the item-view test, so Alt+letter in a tree still reaches the
    // menus.
    if (is_system_key(key)) return {true, KeyThen::menus};
    // Inside a tree or list, key_down waits for the item_view stage, so the control's handler does
    // not run twice for one key.
    return {!place.in_item_view, KeyThen::widget};
}

// This stage always runs key_down. Only what happens afterwards differs between navigation keys,
// keys handed to the form, and keys kept by the control.
KeyRoute item_view_route(const QKeyEvent& key) {
    switch (key.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_Asterisk:
        case Qt::Key_Space:
            return {true, KeyThen::widget};
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return {true, KeyThen::to_form};
        default:
            return {true, KeyThen::control_alone};
    }
}

KeyRoute label_edit_route(const QKeyEvent& key) {
    // The label editor never runs key_down. Enter and Escape are handled by the editor itself.
    if (is_enter(key)) return {false, KeyThen::end_edit};
    if (key.key() == Qt::Key_Escape) return {false, KeyThen::cancel_edit};
    return {false, KeyThen::widget};
}

KeyRoute form_route(const QKeyEvent& key, const KeyPlace& place) {
    // Without a default or cancel button, Enter and Escape fall through to the widget, as any
    // other key does.
    if (is_enter(key) && place.default_button) return {false, KeyThen::default_button};
    if (key.key() == Qt::Key_Escape && place.cancel_button) return {false, KeyThen::cancel_button};
    return {false, KeyThen::widget};
}

// The widget of the control that holds `focused` (itself or a parent), or nullptr; `in_item_view`
// tells whether a tree's or list's widget is on the way there.
QWidget* control_holding(const Impl& impl, QWidget& focused, bool& in_item_view) {
    // The flag is cleared first, so a result from an earlier call cannot carry over. It becomes
    // true if any widget on the way up carries own_keys, including the control's own widget.
    in_item_view = false;
    for (QWidget* w = &focused; w; w = w->parentWidget()) {
        if (w->property(own_keys).toBool()) in_item_view = true;
        // The nearest enclosing widget that is bound to a control wins. Widgets with no control of
        // their own, such as the inner parts of a composite widget, pass the key up to it.
        if (impl.controls.count(w)) return w;
    }
    return nullptr;
}

// The place of the key at the stage, and the widget whose control gets key_down.
QWidget* place_of(const Impl& impl, QWidget& at, KeyStage stage, KeyPlace& place) {
    // At the focused stage, the control holding the focus, or null, receives key_down. At every
    // other stage, `at` itself is the widget whose control is addressed.
    if (stage == KeyStage::focused) {
        QWidget* control = control_holding(impl, at, place.in_item_view);
        place.in_control = control != nullptr;
        return control;
    }
    if (stage == KeyStage::form) {
        const auto it = impl.controls.find(&at);
        // The buttons are read only when `at` is bound to a Form. Otherwise both stay false, and
        // form_route passes every key on.
        if (const auto* form = it == impl.controls.end() ? nullptr : dynamic_cast<const Form*>(it->second)) {
            place.default_button = form->default_button() != nullptr;
            place.cancel_button = form->cancel_button() != nullptr;
        }
    }
    return &at;
}

}  // namespace

KeyRoute route_key(const QKeyEvent& key, KeyStage stage, const KeyPlace& place) {
    switch (stage) {
        case KeyStage::focused:
            return focused_route(key, place);
        case KeyStage::item_view:
            return item_view_route(key);
        case KeyStage::label_edit:
            return label_edit_route(key);
        case KeyStage::form:
            return form_route(key, place);
    }
    // Reached only for a value outside the enum. It yields no key_down, and the widget's handling
    // runs.
    return {};
}

bool take_key(Impl& impl, QWidget& at, QKeyEvent& event, KeyStage stage) {
    KeyPlace place;
    QWidget* control = place_of(impl, at, stage, place);
    const KeyRoute route = route_key(event, stage, place);
    const int code = virtual_key(event);
    // A key that maps to no virtual key code (code 0) skips key_down, but its route is still
    // followed.
    if (route.key_down && code != 0) {
        const ShiftState shift = shift_state(event.modifiers());
        impl.person<Control>(control, [&](Control& c) { c.key_down(code, shift); });
    }
    switch (route.then) {
        case KeyThen::widget:
            return true;
        case KeyThen::to_form:
            // The event is ignored, so Qt passes it on to the parent widgets and then to the
            // form's window, which becomes the form stage.
            event.ignore();
            return false;
        case KeyThen::control_alone:
            // The event is accepted, so it stops here: neither the widget nor the form sees it.
            event.accept();
            return false;
        case KeyThen::menus:
            // Taken here, so that the widget never types it.
            take_system_key(*control, event);
            return false;
        case KeyThen::default_button:
            impl.person<Form>(&at, [](Form& f) { f.press_enter(); });
            return false;
        case KeyThen::cancel_button:
            impl.person<Form>(&at, [](Form& f) { f.press_escape(); });
            return false;
        case KeyThen::end_edit:
        case KeyThen::cancel_edit:
            // The label editor follows these itself (label_editor.h).
            return false;
    }
    return false;
}

}  // namespace platform::forms_qt
