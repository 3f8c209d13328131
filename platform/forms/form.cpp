/*
 * Implements a form's life: a window made at construction, registration in the screen's form list,
 * and the events of showing, activating, closing and destroying. The window procedure gives a
 * message first to a handler set with on_message. Without one, it handles the modal-shown request,
 * WM_CLOSE and WM_ACTIVATE itself. Show, Hide and activate keep the screen's ActiveForm and the z
 * order current. ShowModal runs a nested message loop until modal_result is set and the close
 * steps accept it; Close ends that wait through wake. Focus moves, default and cancel button
 * lookup, and person resizing complete the form.
 */
#include "platform/forms/form.h"

#include <algorithm>
#include <utility>

#include "platform/forms/align.h"
#include "platform/forms/application.h"
#include "platform/forms/backend.h"
#include "platform/forms/interaction.h"
#include "platform/forms/standard_controls.h"
#include "platform/kernel/scope_exit.h"

namespace platform::forms {

namespace {

// Visits every component below root depth first, each before its own children, but does not
// descend into an embedded Form: the embedded form itself is visited, its controls are not.
void for_each_component(const Component& root, const std::function<void(Component&)>& visit) {
    for (Component* c : root.components()) {
        visit(*c);
        if (!dynamic_cast<Form*>(c)) for_each_component(*c, visit);
    }
}

}  // namespace

Form::Form(std::string window_class, window::Handle parent_window) : window_class_(std::move(window_class)) {
    // A form starts hidden, so its first Show fires OnShow.
    Visible = false;
    // The window procedure forwards to procedure, so messages posted to the window class reach the
    // form from here on, shown or not.
    handle_ =
        window::create_window(window_class_, parent_window,
                              [this](window::Handle, std::uint32_t message, window::WParam wparam,
                                     window::LParam lparam) { return procedure(message, wparam, lparam); });
    screen().forms_.push_back(this);
}

Form::~Form() {
    // Every pointer to this form held by the screen and the application is dropped before the
    // window goes.
    ActiveControl = nullptr;
    auto& list = screen().forms_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (screen().ActiveForm == this) screen().ActiveForm = nullptr;
    if (application().MainForm == this) application().MainForm = nullptr;
    const window::Handle handle = handle_;
    // handle_ is cleared before destroy_window, so wake() posts nothing to a window that is going.
    handle_ = 0;
    window::destroy_window(handle);
}

void Form::created() {
    // OnCreate fires once, whichever of make_form, create_form or the first Show calls this first.
    if (created_) return;
    created_ = true;
    fire(OnCreate);
}

void Form::destroying() {
    if (destroyed_) return;
    destroyed_ = true;
    fire(OnDestroy);
}

void FormDeleter::operator()(Form* form) const {
    if (!form) return;
    // OnDestroy runs before delete, so its handlers still see the derived form's members.
    form->destroying();
    delete form;
}

window::Result Form::procedure(std::uint32_t message, window::WParam wparam, window::LParam lparam) {
    // A registered handler takes precedence over the built-in cases below, WM_CLOSE and
    // WM_ACTIVATE included; the sender gets its m.result back.
    auto it = handlers_.find(message);
    if (it != handlers_.end()) {
        MessageHandler handler = it->second;  // the handler may replace itself
        FormMessage m{message, wparam, lparam, 0};
        handler(m);
        return m.result;
    }
    switch (message) {
        case form_msg_modal_shown:
            // Only a form that a person could see is shown to the provider.
            if (modal_ && modal_result == mr_none && Visible) {
                if (InteractionProvider* provider = interaction_provider()) provider->modal_form_shown(*this);
            }
            return 0;
        case window::WM_CLOSE:
            // For a modal form Close only sets mr_cancel; the loop then runs the close steps.
            Close();
            return 0;
        case window::WM_ACTIVATE:
            // Made the foreground window: to the front, and active when it shows.
            if (wparam == window::WA_ACTIVE) {
                BringToFront();
                backend().form_changed(*this);
                if (Visible) activate();
            }
            return 0;
        default:
            return 0;
    }
}

void Form::on_message(std::uint32_t message, MessageHandler handler) {
    // An empty handler removes the entry, which returns the message to the built-in cases.
    if (handler) {
        handlers_[message] = std::move(handler);
    } else {
        handlers_.erase(message);
    }
}

void Form::wake() {
    // Gives the nested loop a message, so it tests modal_result again; the message itself falls to
    // the default case.
    if (handle_) window::post_message(handle_, form_msg_wake);
}

bool Form::active() const {
    return screen().ActiveForm == this;
}

void Form::activate() {
    Form*& active_form = screen().ActiveForm;
    // Already active: no events. Otherwise ActiveForm points here before the previous form's
    // OnDeactivate runs, and OnActivate runs last.
    if (active_form == this) return;
    Form* previous = active_form;
    active_form = this;
    if (previous) previous->fire(previous->OnDeactivate);
    fire(OnActivate);
}

void Form::Show() {
    created();
    // A second Show fires no OnShow but still brings the form to the front and activates it.
    const bool was_visible = Visible;
    Visible = true;
    if (handle_) window::set_window_text(handle_, Caption);
    BringToFront();
    if (!was_visible) fire(OnShow);
    backend().form_changed(*this);
    // OnShow may have hidden or closed it again.
    if (Visible) activate();
}

void Form::Hide() {
    if (Visible) {
        Visible = false;
        fire(OnHide);
        backend().form_changed(*this);
    }
    // Even an already hidden form gives up ActiveForm here, without OnDeactivate.
    if (screen().ActiveForm == this) screen().ActiveForm = nullptr;
}

void Form::BringToFront() {
    // The counter is shared by all forms: forms brought forward in turn get 1, 2, 3, and the
    // highest is frontmost.
    z_order_ = ++forms_state().z_counter;
}

bool Form::close_steps(CloseAction& action) {
    // can_close starts true, so without OnCloseQuery the close goes on; OnClose may change the
    // action, and none keeps the form open.
    bool can_close = true;
    if (OnCloseQuery) OnCloseQuery(*this, can_close);
    if (!can_close) return false;
    if (OnClose) OnClose(*this, action);
    return action != CloseAction::none;
}

void Form::Close() {
    if (modal_) {
        modal_result = mr_cancel;
        wake();
        return;
    }
    // Hide unless OnClose chooses otherwise; free also releases after hiding.
    CloseAction action = CloseAction::hide;
    if (!close_steps(action)) return;
    Hide();
    if (action == CloseAction::free) Release();
    if (application().MainForm == this) application().terminate();
}

void Form::Release() {
    Application& app = application();
    const auto held = app.forms();
    // Only a form that the application holds is released; any other form is just hidden.
    if (std::find(held.begin(), held.end(), this) != held.end()) {
        app.release_form(this);
    } else {
        Hide();
    }
}

ModalResult Form::ShowModal() {
    if (modal_) throw FormError(describe(*this) + " is modal already");
    if (!interaction_provider()) {
        throw NoInteractionProvider("no interaction provider to answer the modal form \"" + Caption + "\" (" +
                                    window_class_ + ")");
    }
    created();
    // Remembered so that this form can be activated again when the modal form ends.
    Form* previous = screen().ActiveForm;
    modal_result = mr_none;
    modal_ = true;
    // Clears modal_ even when Show or a handler throws, so a later ShowModal is not refused.
    platform::scope_exit end_modal{[this] { modal_ = false; }};

    Show();
    // Posted, not called, so the provider is asked from inside the nested loop, after the events
    // of Show have run.
    window::post_message(handle_, form_msg_modal_shown);
    CloseAction action = CloseAction::hide;
    for (;;) {
        const bool ended = window::run_nested_loop([this] { return modal_result != mr_none; });
        if (!ended) {  // WM_QUIT: it stays queued for the outer loop
            if (modal_result == mr_none) modal_result = mr_cancel;
            break;
        }
        action = CloseAction::hide;
        if (close_steps(action)) break;
        // Waits for a new result: when OnCloseQuery refuses mr_ok, the loop runs again until
        // modal_result is set once more.
        modal_result = mr_none;  // OnCloseQuery or OnClose kept it open
    }
    modal_ = false;
    Hide();
    // Read before Release, which may free the form.
    const ModalResult result = modal_result;
    if (action == CloseAction::free) Release();
    // The form below gets the activation back.
    const auto& forms = screen().forms();
    // The earlier form is activated only while it is still in the screen's list and visible, so a
    // form closed meanwhile is not activated.
    if (previous && previous != this && std::find(forms.begin(), forms.end(), previous) != forms.end() &&
        previous->Visible) {
        previous->activate();
    }
    return result;
}

void Form::set_focus(Control* control) {
    if (control == ActiveControl) return;
    if (control) {
        if (control->form() != this)
            throw FormError("cannot focus " + describe(*control) + " on " + describe(*this));
        if (!control->CanFocus()) {
            throw FormError("cannot focus " + describe(*control) + ": it is hidden or disabled");
        }
    }
    // While a control's OnExit runs, the control it is left for has not been entered: when the
    // handler moves the focus on from there, that control is not left (it never had the focus),
    // and the control taking the focus back is not entered again (it never lost it).
    Control* previous = ActiveControl == focus_change_.entering ? nullptr : ActiveControl;
    // For example, focus moves from A to B and A's OnExit calls set_focus(A): previous is null
    // because ActiveControl is B, the control being entered, and taken_back is true. So B gets no
    // OnExit and A no OnEnter, and the outer call then finds ActiveControl is not B and skips B's
    // OnEnter.
    const bool taken_back = control && control == focus_change_.leaving;
    ActiveControl = control;
    if (previous && previous->OnExit) {
        // Saved and restored around OnExit, so that a nested set_focus sees this change and the
        // outer change comes back afterwards.
        const FocusChange outer = std::exchange(focus_change_, FocusChange{previous, control});
        previous->OnExit(*previous);
        focus_change_ = outer;
    }
    // OnExit may have moved the focus elsewhere (back to the control it checked).
    if (control && ActiveControl == control && control->OnEnter && !taken_back) control->OnEnter(*control);
}

void Form::close_by_caption() {
    if (BorderStyle == FormBorderStyle::none || !BorderIcons.system_menu) {
        throw FormError(describe(*this) + " has no close box");
    }
    Close();
}

Button* Form::button_where(bool Button::*flag) const {
    Button* found = nullptr;
    for_each_component(*this, [&](Component& c) {
        auto* button = dynamic_cast<Button*>(&c);
        // The first match in visiting order wins; later matches are ignored.
        if (!found && button && button->*flag && button->reachable()) found = button;
    });
    return found;
}

void Form::resize_by_person(int width, int height) {
    const Point least = min_track_size();
    // The size is clamped to min_track_size; its default of {0, 0} lets any size through.
    width = std::max(width, least.x);
    height = std::max(height, least.y);
    // A set client size moves by the same amount as the clamped outer size: Width 300, ClientWidth
    // 284, a resize to 400 gives ClientWidth 384.
    if (ClientWidth > 0) ClientWidth += width - Width;
    if (ClientHeight > 0) ClientHeight += height - Height;
    Width = width;
    Height = height;
    // Aligned controls are laid out in the client size when one is set, else in the outer size.
    align_controls(*this,
                   {0, 0, ClientWidth > 0 ? ClientWidth : Width, ClientHeight > 0 ? ClientHeight : Height});
    fire(OnResize);
}

Button* Form::default_button() const {
    return button_where(&Button::Default);
}

Button* Form::cancel_button() const {
    return button_where(&Button::Cancel);
}

void Form::press_enter() {
    Button* button = default_button();
    if (!button) throw FormError(describe(*this) + " has no default button");
    button->click();
}

void Form::press_escape() {
    Button* button = cancel_button();
    if (!button) throw FormError(describe(*this) + " has no cancel button");
    button->click();
}

}  // namespace platform::forms
