/*
 * Bridges the forms model to Qt widgets. It converts the model's text, fonts, colours and images,
 * and scales design coordinates by the form's font. Impl holds two maps: bound (control to widget)
 * and controls (widget to control). sync_form and sync_tree create missing widgets, recurse
 * through the children, and then push the properties that differ. Application-wide filters route
 * keys and context menus. A focus-change connection reports a person's focus moves back to the
 * model, except while a sync is running. forget and the destructor take widgets out of both maps
 * before deleting them later.
 */
#include "platform/forms_qt/qt_backend.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/forms/controls.h"
#include "platform/forms_qt/backend_impl.h"
#include "platform/forms_qt/drag_drop.h"
#include "platform/forms_qt/focus_return.h"
#include "platform/forms_qt/key_route.h"
#include "platform/forms_qt/screen_position.h"
#include "platform/kernel/scope_exit.h"
#include "platform/text/text.h"

namespace platform::forms_qt {

using namespace platform::forms;

// ---- conversions --------------------------------------------------------------------------

QString to_qstring(std::string_view cp1252) {
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    // Each cp1252 byte becomes exactly one UTF-16 unit, so the length is preserved.
    for (char c : cp1252) out.append(QChar(platform::text::unit_from_cp1252(c)));
    return out;
}

std::string from_qstring(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    // Each UTF-16 unit becomes one byte. Units outside the code page get whatever byte
    // cp1252_from_unit gives them.
    for (QChar c : text) out.push_back(platform::text::cp1252_from_unit(c.unicode()));
    return out;
}

std::string strip_accelerator(std::string_view caption) {
    std::string out;
    // An ampersand is removed and the following character is kept: "&File" gives "File", "a&&b"
    // gives "a&b". A trailing lone "&" is dropped.
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') out.push_back('&');
            if (i + 1 < caption.size())
                ++i;
            else
                continue;
            if (caption[i] == '&') continue;
        }
        out.push_back(caption[i]);
    }
    return out;
}

QFont to_qfont(const Font& font) {
    // Any font whose name contains one of these substrings is drawn in the monospace face; all
    // others use the proportional face.
    const bool fixed =
        font.Name.find("Courier") != std::string::npos || font.Name.find("Mono") != std::string::npos ||
        font.Name.find("Fixedsys") != std::string::npos || font.Name.find("Terminal") != std::string::npos;
    QFont q(fixed ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans"));
    // A negative height counts as its absolute value. A height of 0 falls back to the point size
    // at 96 dpi: Size 8 gives 768/72 = 10 pixels. The result is never below 1.
    int pixels = font.Height < 0 ? -font.Height : font.Height;
    if (pixels == 0) pixels = std::max(1, font.Size * 96 / 72);
    q.setPixelSize(pixels);
    q.setBold(font.bold);
    q.setItalic(font.italic);
    q.setStyleStrategy(QFont::NoSubpixelAntialias);
    q.setHintingPreference(QFont::PreferFullHinting);
    return q;
}

QColor to_qcolor(Color color, const QPalette& palette) {
    // A system colour: the high bit set, its index in the low byte.
    if ((color & 0xFF000000u) == 0x80000000u) {
        switch (color & 0xFFu) {
            case 4:
                return palette.color(QPalette::Window);  // menu
            case 5:
                return palette.color(QPalette::Base);  // window
            case 6:
                return palette.color(QPalette::Shadow);  // window frame
            case 7:                                      // menu text
            case 8:
                return palette.color(QPalette::WindowText);  // window text
            case 13:
                return palette.color(QPalette::Highlight);  // highlight
            case 14:
                return palette.color(QPalette::HighlightedText);  // highlighted text
            case 15:
                return palette.color(QPalette::Window);  // button face
            case 16:
                return palette.color(QPalette::Dark);  // button shadow
            case 17:
                return palette.color(QPalette::Disabled, QPalette::Text);  // grey text
            case 18:
                return palette.color(QPalette::ButtonText);  // button text
            case 20:
                return palette.color(QPalette::Light);  // button highlight
            case 21:
                return palette.color(QPalette::Shadow);  // 3D dark shadow
            case 22:
                return palette.color(QPalette::Midlight);  // 3D light
            case 23:
                return palette.color(QPalette::ToolTipText);  // info text
            case 24:
                return palette.color(QPalette::ToolTipBase);  // info background
            default:
                return palette.color(QPalette::Window);
        }
    }
    // The low byte is red, the next green and the third blue: 0x0000FF is pure red. The top byte
    // is ignored once it is not the system-colour marker.
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

QImage to_qimage(const Image& image) {
    // Negative dimensions give an empty image. Pixels missing from the vector come out black, and
    // each pixel uses the same byte order as to_qcolor.
    QImage out(std::max(image.width, 0), std::max(image.height, 0), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                                   static_cast<std::size_t>(x);
            const std::uint32_t c = at < image.pixels.size() ? image.pixels[at] : 0;
            out.setPixel(x, y,
                         qRgb(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                              static_cast<int>((c >> 16) & 0xFF)));
        }
    }
    return out;
}

QSize client_size(const Form& form) {
    // A client size of zero or less is derived from the outer size minus the design frame. Each
    // side is kept at least 1, so a widget never gets an empty size.
    const int w = form.ClientWidth > 0 ? form.ClientWidth : form.Width - design_frame_width;
    const int h = form.ClientHeight > 0 ? form.ClientHeight : form.Height - design_frame_height;
    return {std::max(w, 1), std::max(h, 1)};
}

int LayoutScale::map_x(int v) const {
    return static_cast<int>(std::lround(v * x));
}
int LayoutScale::map_y(int v) const {
    return static_cast<int>(std::lround(v * y));
}

LayoutScale layout_scale(const Font& font) {
    constexpr double design_average_width = 6;
    constexpr double design_height = 13;
    const QFontMetricsF fm(to_qfont(font));
    // The average advance of the 52 letters is compared with design units of 6 by 13 pixels. For
    // example, 7.2 pixels gives x = 1.2. Neither factor goes below 1, so layouts only ever grow.
    const double average =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    return {std::max(1.0, average / design_average_width), std::max(1.0, fm.height() / design_height)};
}

QRect map_rect(const LayoutScale& s, int left, int top, int width, int height) {
    const int x1 = s.map_x(left);
    const int y1 = s.map_y(top);
    // Both edges are mapped and the size is taken as their difference, so neighbouring controls
    // keep touching. At scale 1.5, left 3 width 3 gives x 5, width 9 - 5 = 4.
    return {x1, y1, std::max(s.map_x(left + width) - x1, 0), std::max(s.map_y(top + height) - y1, 0)};
}

void complain(const char* what) {
    std::fprintf(stderr, "forms: a person's action was refused: %s\n", what);
}

void set_font_if_changed(QWidget& w, const QFont& font) {
    if (w.font() != font) w.setFont(font);
}

void set_palette_color_if_changed(QWidget& w, QPalette::ColorRole role, const QColor& color) {
    // The comparison happens first because setPalette schedules a repaint even for an equal
    // colour, as the note in update explains.
    if (w.palette().color(role) == color) return;
    QPalette pal = w.palette();
    pal.setColor(role, color);
    w.setPalette(pal);
}

Qt::Alignment to_alignment(Alignment a) {
    switch (a) {
        case Alignment::left:
            return Qt::AlignLeft;
        case Alignment::right:
            return Qt::AlignRight;
        case Alignment::center:
            return Qt::AlignHCenter;
    }
    return Qt::AlignLeft;
}

// ---- making widgets and bringing them up to date ------------------------------------------

QWidget* Impl::make(Control& control, QWidget* parent) {
    // The adapter chosen for the control's type builds the widget. The object name is the
    // control's Name.
    QWidget* w = adapters().of(control).make(*this, control, parent);
    w->setObjectName(to_qstring(control.Name));
    return w;
}

void Impl::update(Control& control, Bound& b) {
    QWidget* w = b.widget;
    const Form* form = control.form();
    Common common;
    // A negative width or height counts as 0.
    common.geometry =
        map_rect(scale, control.Left, control.Top, std::max(control.Width, 0), std::max(control.Height, 0));
    common.font = to_qfont(form ? form->Font : Font{});
    // The adapter sets the widget's own properties and decides through set_font whether the form's
    // font applies.
    adapters().of(control).update(*this, control, b, common);
    // Each property is set only when it differs: a set schedules a repaint, whose event ends the
    // wait that synced, and a form at rest would never sleep.
    if (common.set_font) set_font_if_changed(*w, common.font);
    if (w->geometry() != common.geometry) w->setGeometry(common.geometry);
    // The widget's own state, not the one it inherits from a disabled parent.
    if (w->testAttribute(Qt::WA_ForceDisabled) == control.Enabled) w->setEnabled(control.Enabled);
    // A hint is "short|long": the tool tip shows the short part (the long one is for a status line).
    const std::string_view hint(control.Hint);
    const QString tip = control.ShowHint ? to_qstring(hint.substr(0, hint.find('|'))) : QString();
    if (w->toolTip() != tip) w->setToolTip(tip);
    // A mismatch exists when isHidden equals Visible, so only then is the visibility set.
    if (w->isHidden() == control.Visible) w->setVisible(control.Visible);
}

void Impl::sync_tree(Control& control, QWidget* parent) {
    auto it = bound.find(&control);
    if (it == bound.end()) {
        // The first sync of a control creates its widget. Children go into the container, which
        // for a scroll area is its inner widget.
        QWidget* w = make(control, parent);
        Bound b;
        b.widget = w;
        b.container = w;
        if (auto* area = dynamic_cast<QScrollArea*>(w)) b.container = area->widget();
        it = bound.emplace(&control, std::move(b)).first;
        // Both maps are filled together, and forget removes from both.
        controls[w] = &control;
    }
    QWidget* container = it->second.container;
    for (Control* child : control.children()) sync_tree(*child, container);
    // After the children: a scroll box sizes its inside to them.
    update(control, bound.at(&control));
}

void Impl::forget(const Control& control) {
    auto it = bound.find(&control);
    if (it == bound.end()) return;
    QWidget* w = it->second.widget;
    // Both map entries go first, so lookups from events delivered before the deletion no longer
    // find this control.
    controls.erase(w);
    bound.erase(it);
    w->hide();
    // A handler of this very widget may be running (a close box that freed its form).
    delete_when_idle(w);
}

// ---- QtBackend ----------------------------------------------------------------------------

namespace {

// A key pressed on the focused widget, before the widget sees it: the focused stage of the key's
// route (key_route.h).
class KeyFilter : public QObject {
  public:
    explicit KeyFilter(Impl& impl) : impl_(impl) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the focus widget's own presses are routed. The same press propagating to a parent
        // is left alone, because it was routed already.
        if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget()) return false;
        // Returning true swallows the event when the route leaves the widget nothing to do.
        return !take_key(impl_, *static_cast<QWidget*>(watched), static_cast<QKeyEvent&>(*event),
                         KeyStage::focused);
    }

  private:
    Impl& impl_;
};

// A person's request for a context menu (the right button, the menu key) on a control that
// has a pop-up menu opens that menu in place of the toolkit's own (an edit's Undo, Cut, Copy,
// Paste). Widgets that take the right button themselves (own_right_click) opened it already.
class ContextMenuFilter : public QObject {
  public:
    explicit ContextMenuFilter(Impl& impl) : impl_(impl) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu || !watched->isWidgetType()) return false;
        auto* asked = static_cast<QWidget*>(watched);
        for (QWidget* w = asked; w; w = w->parentWidget()) {
            auto it = impl_.controls.find(w);
            if (it == impl_.controls.end()) continue;
            // The nearest control decides. Without a pop-up menu, the toolkit's own menu is shown.
            if (!it->second->PopupMenu) return false;
            if (w->property(own_right_click).toBool()) return true;
            const Form* form = it->second->form();
            const LayoutScale scale = layout_scale(form ? form->Font : Font{});
            const QPoint at = asked->mapTo(w, static_cast<QContextMenuEvent*>(event)->pos());
            // The position is divided back into design units, which is the coordinate space popup
            // takes.
            const int x = static_cast<int>(at.x() / scale.x);
            const int y = static_cast<int>(at.y() / scale.y);
            impl_.person<Control>(w, [x, y](Control& c) {
                // PopupMenu is checked again inside the call, since the control may have dropped
                // its menu by then.
                if (c.PopupMenu) c.PopupMenu->popup(&c, x, y);
            });
            return true;
        }
        return false;
    }

  private:
    Impl& impl_;
};

}  // namespace

// All filters are installed on the application, so they see events for every widget, including
// forms created later. The previous drag runner is kept for the destructor to restore.
QtBackend::QtBackend() : impl_(std::make_unique<Impl>(*this)) {
    impl_->key_filter = std::make_unique<KeyFilter>(*impl_);
    qApp->installEventFilter(impl_->key_filter.get());
    impl_->context_menu_filter = std::make_unique<ContextMenuFilter>(*impl_);
    qApp->installEventFilter(impl_->context_menu_filter.get());
    impl_->focus_return = std::make_unique<FocusReturn>();
    qApp->installEventFilter(impl_->focus_return.get());
    impl_->previous_drag_runner = platform::shell::set_drag_runner(qt_drag_runner());
    Impl* impl = impl_.get();
    impl_->focus_connection =
        QObject::connect(qApp, &QApplication::focusChanged, [impl](QWidget*, QWidget* now) {
            // Focus moves made by a sync's own setFocus are not reported back to the model.
            if (impl->syncing || !now) return;
            for (QWidget* w = now; w; w = w->parentWidget()) {
                auto it = impl->controls.find(w);
                if (it == impl->controls.end()) continue;
                Control* control = it->second;
                Form* form = control->form();
                // A focus move onto the form itself, onto the control that is already active, or
                // onto one that cannot take focus leaves the model alone.
                if (!form || dynamic_cast<Form*>(control) || form->ActiveControl == control ||
                    !control->CanFocus())
                    return;
                impl->person<Control>(w, [form](Control& c) { form->set_focus(&c); });
                return;
            }
        });
}

QtBackend::~QtBackend() {
    platform::shell::set_drag_runner(std::move(impl_->previous_drag_runner));
    QObject::disconnect(impl_->focus_connection);
    qApp->removeEventFilter(impl_->key_filter.get());
    qApp->removeEventFilter(impl_->context_menu_filter.get());
    qApp->removeEventFilter(impl_->focus_return.get());
    // The top-level windows are collected before the maps are cleared. Deleting each window
    // deletes its child widgets along with it.
    std::vector<QWidget*> tops;
    for (auto& [control, b] : impl_->bound)
        if (b.widget->isWindow()) tops.push_back(b.widget);
    impl_->bound.clear();
    impl_->controls.clear();
    // Deferred deletions run before the windows go, so nothing scheduled earlier outlives the
    // backend.
    delete_idle_objects();
    for (QWidget* w : tops) delete w;
}

void QtBackend::draw(const Canvas& canvas, const CanvasCall&) {
    // While painting, nothing is scheduled, so a draw made during a paint causes no repaint loop.
    // Otherwise the control's widget is scheduled for repaint rather than drawn at once.
    if (impl_->painting || !canvas.control()) return;
    if (QWidget* w = widget_of(*canvas.control())) w->update();
}

TextExtent QtBackend::text_extent(const Font& font, std::string_view text) const {
    const QFontMetrics fm(to_qfont(font));
    return {fm.horizontalAdvance(to_qstring(text)), fm.height()};
}

void QtBackend::form_changed(const Form&) {
    // Shown or hidden at the next sync: a form that hides itself in OnActivate (the invisible
    // wait of a synchronous call) then never flashes on the screen.
}

void QtBackend::control_destroyed(const Control& control) {
    impl_->forget(control);
}

QMenu* QtBackend::make_menu(PopupMenu& menu, QWidget* parent) {
    auto* q = new QMenu(parent);
    Impl& impl = *impl_;
    for (MenuItem* item : menu.visible_items()) {
        // A caption of exactly "-" becomes a separator.
        if (item->Caption == "-") {
            q->addSeparator();
            continue;
        }
        QAction* action = q->addAction(to_qstring(item->Caption));
        action->setEnabled(item->Enabled);
        // Only items that are checked become checkable, so an unchecked item shows no box.
        action->setCheckable(item->Checked);
        action->setChecked(item->Checked);
        // The menu and the item are looked up again when chosen: the menu, its owner or the
        // control it was opened on may have gone meanwhile.
        Control* on = menu.PopupComponent;
        const MenuHandle handle = menu.handle();
        const int index = item->MenuIndex();
        QObject::connect(action, &QAction::triggered, q, [&impl, on, handle, index] {
            auto it = impl.bound.find(on);
            // An action whose control is no longer bound does nothing.
            if (!on || it == impl.bound.end()) return;
            impl.person<Control>(it->second.widget, [handle, index](Control&) {
                PopupMenu* chosen_from = find_menu(handle);
                // An index beyond the menu's current item count is ignored.
                if (chosen_from && index < chosen_from->count()) chosen_from->item(index)->click();
            });
        });
    }
    return q;
}

void QtBackend::menu_opened(PopupMenu& menu) {
    Control* on = menu.PopupComponent;
    QWidget* w = on ? widget_of(*on) : nullptr;
    // A menu whose control has no visible widget, or which has no visible items, is never opened.
    if (!w || !w->isVisible() || menu.visible_items().empty()) return;
    QMenu* q = make_menu(menu, w);
    // Not deleted on close: the choice's handler runs after the menu closed, and may wait.
    QObject::connect(q, &QMenu::aboutToHide, q, [q] { delete_when_idle(q); });
    // At the point it was opened on, from where the control is on the screen now.
    const Form* form = on->form();
    const LayoutScale scale = layout_scale(form ? form->Font : Font{});
    // The popup point is scaled from design units and mapped to global coordinates from where the
    // widget is at this moment.
    q->popup(global_position(*w, {scale.map_x(menu.popup_point.x), scale.map_y(menu.popup_point.y)}));
}

QWidget* QtBackend::widget_of(const Control& control) const {
    auto it = impl_->bound.find(&control);
    return it == impl_->bound.end() ? nullptr : it->second.widget;
}

Control* QtBackend::control_of(const QWidget* widget) const {
    auto it = impl_->controls.find(widget);
    return it == impl_->controls.end() ? nullptr : it->second;
}

void QtBackend::sync() {
    // A copy: a sync may not free forms, but Qt may deliver events that do.
    const std::vector<Form*> forms = screen().forms();
    for (Form* form : forms) {
        // A form that is hidden and was never bound gets no window. A hidden form with a window is
        // synced so that it can be hidden.
        if (!form->Visible && !impl_->bound.count(form)) continue;
        sync_form(*form, true);
    }
}

QWidget* QtBackend::sync_form(Form& form, bool show) {
    Impl& impl = *impl_;
    // The counter, not a flag, so nested syncs keep the focus connection quiet until the outermost
    // one ends. scope_exit lowers it on every return.
    ++impl.syncing;
    platform::scope_exit done{[&impl] { --impl.syncing; }};

    auto it = impl.bound.find(&form);
    if (it == impl.bound.end()) {
        QWidget* w = impl.make(form, nullptr);
        w->setObjectName(to_qstring(form.class_name()));
        Impl::Bound b;
        b.widget = w;
        b.container = w;
        it = impl.bound.emplace(&form, std::move(b)).first;
        impl.controls[w] = &form;
    }
    QWidget* w = it->second.widget;
    // The scale is set before the children sync, because update maps their geometry with
    // impl.scale.
    impl.scale = layout_scale(form.Font);
    update_form_window(impl, form, it->second);

    for (Control* child : form.children()) impl.sync_tree(*child, w);

    // With show false, the window is brought up to date but neither shown, hidden nor focused.
    if (!show) return w;
    if (!form.Visible) {
        if (w->isVisible()) w->hide();
        return w;
    }
    Impl::Bound& b = impl.bound.at(&form);
    if (!w->isVisible()) {
        // The starting place is applied only at the first show. Later shows keep the place the
        // window was moved to.
        if (!b.shown_once) {
            QScreen* screen = QGuiApplication::primaryScreen();
            // When there is no primary screen, the window is centred on a fixed 1280 by 1024
            // rectangle.
            const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
            QPoint at(impl.scale.map_x(form.Left), impl.scale.map_y(form.Top));
            if (form.Position == FormPosition::screen_center ||
                form.Position == FormPosition::desktop_center ||
                form.Position == FormPosition::main_form_center) {
                // The centring uses the window's current size, which update_form_window has
                // already set.
                at = available.center() - QPoint(w->width() / 2, w->height() / 2);
            }
            // For default_position, the window system picks the place.
            if (form.Position != FormPosition::default_position) w->move(at);
        }
        b.shown_once = true;
        w->show();
        w->raise();
        w->activateWindow();
    }
    // The focus is set only when the model's active control changed since the last sync, so a
    // focus move the person made is not overridden on every sync.
    if (form.ActiveControl != b.focused) {
        b.focused = form.ActiveControl;
        if (QWidget* focus = form.ActiveControl ? widget_of(*form.ActiveControl) : nullptr) focus->setFocus();
    }
    return w;
}

}  // namespace platform::forms_qt
