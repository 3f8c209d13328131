// The keyboard of the item views (trees and lists), as the control's window gets it: every
// key goes to the control's key_down with the shift state; the keys that move among the items
// then move the widget's current item, and the control's selection follows it; Enter and
// Escape go on to the form (its default and cancel buttons); the others were the control's
// alone. The item_view stage of a key's route (key_route.h).
#pragma once

#include "platform/forms_qt/key_route.h"

namespace platform::forms_qt {

// Runs the control's key_down for the key; true when the widget moves its current item with
// it next, else the event is accepted (the control's) or ignored (the form's).
inline bool key_to_control(Impl& impl, QWidget* widget, QKeyEvent& event) {
    return take_key(impl, *widget, event, KeyStage::item_view);
}

}  // namespace platform::forms_qt
