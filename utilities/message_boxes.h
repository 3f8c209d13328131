// Message boxes and the one error reporter. Every box is stay-on-top and modal; the calling
// code waits on the main thread while the thread's messages go on being handled.
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/message_dialog.h"

namespace putils {

platform::forms::ModalResult message_box_on_top(std::string_view text, platform::forms::DialogType type,
                                                const platform::forms::ButtonSet& buttons);
// Error type, Cancel alone.
void error_box(std::string_view text);
// Information type, OK.
void info_box(std::string_view text);
// Warning type, Abort/Retry/Ignore; returns 3, 4 or 5 (or 2 when closed otherwise).
platform::forms::ModalResult ask_abort_retry_ignore(std::string_view text);
// Information type, Yes/No; true only for Yes.
bool ask_yes_no(std::string_view text);

// The error reporter: shows error_box(text) (or the driver's error form when
// use_message_boxes is off and one is registered), keeps the last message and sets the error
// flag; returns when the user has closed it. Never raises.
void show_error(std::string_view text);

// Takes what show_error reports while it lives: the code that runs a step keeps the reason of
// that step's failure as a value of its own, and no other failure's. Captures nest; each one
// alive gets the message. Main thread only, as show_error.
class ErrorCapture {
  public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;
    // The last message reported while it lived ("" when none).
    const std::string& text() const { return text_; }

  private:
    friend void show_error(std::string_view text);
    ErrorCapture* outer_;
    std::string text_;
};

// The error form that show_error uses when use_message_boxes is off (only Zorrun has one).
using ErrorFormShower = void (*)(std::string_view text);
void set_error_form_shower(ErrorFormShower shower);

}  // namespace putils
