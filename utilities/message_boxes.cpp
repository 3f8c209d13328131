/*
 * Wraps the platform message dialog in stay-on-top boxes with fixed types and buttons, and reports
 * errors through show_error. show_error first records the text in the session and in every live
 * ErrorCapture, then shows the registered error form or an error box. ErrorCapture objects form a
 * stack linked through outer_, with innermost_capture as its top. The constructor pushes and the
 * destructor pops, so captures must end in the reverse order of their start, as scoped locals do.
 */
#include "utilities/message_boxes.h"

#include <cstdio>
#include <string>

#include "utilities/session.h"
#include "utilities/text.h"

namespace putils {

namespace forms = platform::forms;

forms::ModalResult message_box_on_top(std::string_view text, forms::DialogType type,
                                      const forms::ButtonSet& buttons) {
    forms::MessageBoxRequest request;
    request.type = type;
    // The caption follows from the type alone, as "Error" for an error box.
    request.caption = forms::dialog_caption(type);
    request.text = std::string(text);
    request.buttons = buttons;
    // Above the host's windows and the instrument dialogs, which stay on top as well.
    request.stay_on_top = true;
    return forms::show_message_dialog(request);
}

void error_box(std::string_view text) {
    message_box_on_top(text, forms::DialogType::error, forms::ButtonSet{forms::DialogButton::cancel});
}

void info_box(std::string_view text) {
    message_box_on_top(text, forms::DialogType::information, forms::ButtonSet{forms::DialogButton::ok});
}

forms::ModalResult ask_abort_retry_ignore(std::string_view text) {
    return message_box_on_top(text, forms::DialogType::warning,
                              forms::ButtonSet{forms::DialogButton::abort, forms::DialogButton::retry,
                                               forms::DialogButton::ignore});
}

bool ask_yes_no(std::string_view text) {
    // Any answer but Yes, No or a close by Esc alike, gives false.
    return message_box_on_top(text, forms::DialogType::information,
                              forms::ButtonSet{forms::DialogButton::yes, forms::DialogButton::no}) ==
           forms::mr_yes;
}

namespace {

ErrorCapture* innermost_capture = nullptr;

}  // namespace

ErrorCapture::ErrorCapture() : outer_(innermost_capture) {
    innermost_capture = this;
}

ErrorCapture::~ErrorCapture() {
    innermost_capture = outer_;
}

void show_error(std::string_view text) {
    SessionValues& s = session();
    // The record, the captures and the flag are all set before any box is tried, so they stand
    // even when showing fails.
    s.last_error = std::string(text);
    // From the innermost outward, so every nested capture gets the text; a later report overwrites
    // an earlier one.
    for (ErrorCapture* c = innermost_capture; c != nullptr; c = c->outer_) c->text_ = std::string(text);
    s.error_flag = true;
    // Callers go on with their own failure path afterwards, so nothing may escape from here;
    // when no box can be shown the message still reaches the standard error stream.
    try {
        // The form is used only when boxes are off and one is registered; in every other case the
        // box is shown.
        if (!s.use_message_boxes && s.error_form_shower != nullptr) {
            s.error_form_shower(text);
        } else {
            error_box(text);
        }
    } catch (...) {
        std::fprintf(stderr, "error: %s\n", printable_text(text, message_text_limit).c_str());
    }
}

void set_error_form_shower(ErrorFormShower shower) {
    session().error_form_shower = shower;
}

}  // namespace putils
