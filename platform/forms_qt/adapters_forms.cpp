// Forms and the controls that hold others: group boxes, panels, scroll boxes.
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <cmath>

#include "platform/forms/tab_order.h"
#include "platform/forms_qt/backend_impl.h"
#include "platform/forms_qt/key_route.h"

namespace platform::forms_qt {

using namespace platform::forms;

namespace {

// The window of a form.
// The smallest client size a person may give the form's window, on the screen.
QSize least_client(const LayoutScale& scale, const Form& form) {
    // A limit of 0 or less means no minimum (0). A positive design limit includes the frame, which
    // is taken off before mapping, leaving at least 1 design unit; a limit at or below the frame
    // size still gives map_x(1).
    const Point least = form.min_track_size();
    return {least.x > 0 ? scale.map_x(std::max(least.x - design_frame_width, 1)) : 0,
            least.y > 0 ? scale.map_y(std::max(least.y - design_frame_height, 1)) : 0};
}

// The top-level window of one form. It turns the window's resize, close, key, Tab and paint events
// into the form's actions through impl.person.
class FormWidget : public QWidget {
  public:
    FormWidget(Impl& impl, Form& form) : QWidget(nullptr), impl_(impl), form_(form) {}

  protected:
    // A person's resize (not ours) reaches the form, which lays itself out; a size below the
    // form's limits is refused, also where no window manager enforces them.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const bool sizeable = form_.BorderStyle == FormBorderStyle::sizeable ||
                              form_.BorderStyle == FormBorderStyle::size_tool_window;
        // impl.syncing marks resizes made by the sync itself. Those, and resizes of a hidden or
        // fixed-border window, are not passed to the form.
        if (impl_.syncing || !isVisible() || !sizeable) return;
        const LayoutScale scale = layout_scale(form_.Font);
        // The client size is turned back into design units and the frame is added. At a scale of
        // 1.5, a width of 600 pixels gives 400 plus design_frame_width.
        const int width = static_cast<int>(std::lround(event->size().width() / scale.x)) + design_frame_width;
        const int height =
            static_cast<int>(std::lround(event->size().height() / scale.y)) + design_frame_height;
        impl_.person<Form>(this, [&](Form& f) { f.resize_by_person(width, height); });
        // The form's resize handler may have waited in a nested loop that freed the form.
        if (!impl_.controls.count(this)) return;
        const QSize least = least_client(scale, form_);
        // Each side is raised to the form's minimum on its own. A width that is too small is
        // pushed back up while a large enough height is kept.
        const QSize kept = event->size().expandedTo(least);
        if (kept != event->size()) resize(kept);
    }
    void closeEvent(QCloseEvent* event) override {
        // The person's close box; the form decides (and hides itself through the model).
        event->ignore();
        impl_.person<Form>(this, [](Form& f) { f.close_by_caption(); });
    }
    // A key no widget took: the form stage of its route (key_route.h). Enter and Esc click the
    // form's default and cancel button; on a form without one the key does nothing.
    void keyPressEvent(QKeyEvent* event) override {
        // When take_key returns true, the key goes on to QWidget's default handling.
        if (take_key(impl_, *this, *event, KeyStage::form)) QWidget::keyPressEvent(event);
    }
    // Tab and Shift+Tab move the focus in the form's own tab order. The widget is told it
    // was reached by Tab, so an edit selects its text for the person to type over.
    bool focusNextPrevChild(bool next) override {
        Control* reached = nullptr;
        // press_tab is given backward as !next and returns the control the focus moved to, or
        // null.
        impl_.person<Form>(this, [next, &reached](Form& f) { reached = press_tab(f, !next); });
        auto it = reached ? impl_.bound.find(reached) : impl_.bound.end();
        // The focus moves only to a bound, visible widget, and the form's own bound entry records
        // that control as focused. Returning true in every case keeps Qt from walking its own
        // focus chain.
        if (it != impl_.bound.end() && it->second.widget->isVisible()) {
            impl_.bound.at(&form_).focused = reached;
            it->second.widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        }
        return true;
    }
    void paintEvent(QPaintEvent*) override {
        // Only message forms draw here: a 32-pixel icon for their dialog type at (8, 8). Any other
        // dialog type draws nothing.
        auto* box = dynamic_cast<MessageForm*>(&form_);
        if (!box) return;
        QStyle::StandardPixmap icon;
        switch (box->type) {
            case DialogType::warning:
                icon = QStyle::SP_MessageBoxWarning;
                break;
            case DialogType::error:
                icon = QStyle::SP_MessageBoxCritical;
                break;
            case DialogType::information:
                icon = QStyle::SP_MessageBoxInformation;
                break;
            case DialogType::confirmation:
                icon = QStyle::SP_MessageBoxQuestion;
                break;
            default:
                return;
        }
        QPainter painter(this);
        painter.drawPixmap(8, 8, style()->standardIcon(icon).pixmap(32, 32));
    }

  private:
    Impl& impl_;
    Form& form_;
};

// A frame that draws its own caption, 2 pixels in from the left and right and centred vertically.
// update_panel sets the caption and alignment.
class PanelWidget : public QFrame {
  public:
    using QFrame::QFrame;
    QString caption;
    Qt::Alignment alignment = Qt::AlignCenter;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        if (caption.isEmpty()) return;
        QPainter painter(this);
        painter.drawText(contentsRect().adjusted(2, 0, -2, 0), static_cast<int>(alignment | Qt::AlignVCenter),
                         caption);
    }
};

}  // namespace

// Builds the window flags from the border style and border icons and sets them only when they, or
// the modality, differ. It then sets the title, font, background colour and size.
void update_form_window(Impl& impl, Form& form, Impl::Bound& b) {
    QWidget* w = b.widget;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (form.BorderStyle == FormBorderStyle::none) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::WindowTitleHint;
        if (form.BorderIcons.system_menu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        // Minimize needs the system menu. Maximize needs it too and a sizeable border; a sizeable
        // tool window gets no maximize button.
        if (form.BorderIcons.system_menu && form.BorderIcons.minimize) flags |= Qt::WindowMinimizeButtonHint;
        if (form.BorderIcons.system_menu && form.BorderIcons.maximize &&
            form.BorderStyle == FormBorderStyle::sizeable)
            flags |= Qt::WindowMaximizeButtonHint;
    }
    if (form.BorderStyle == FormBorderStyle::tool_window ||
        form.BorderStyle == FormBorderStyle::size_tool_window)
        flags |= Qt::Tool;
    if (form.topmost()) flags |= Qt::WindowStaysOnTopHint;
    const Qt::WindowModality modality = form.modal() ? Qt::ApplicationModal : Qt::NonModal;
    if (w->windowFlags() != flags || w->windowModality() != modality) {
        // Both take effect at the next show.
        const bool was_visible = w->isVisible();
        if (was_visible) w->hide();
        w->setWindowFlags(flags);
        w->setWindowModality(modality);
    }
    const QString title = to_qstring(form.Caption);
    if (w->windowTitle() != title) w->setWindowTitle(title);
    set_font_if_changed(*w, to_qfont(form.Font));
    if (!w->autoFillBackground()) w->setAutoFillBackground(true);
    // Starts from the application palette each time, so only the Window colour comes from the
    // form. The whole palette is compared before it is set.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, to_qcolor(form.Color, pal));
    if (w->palette() != pal) w->setPalette(pal);

    const QSize design = client_size(form);
    const QSize size(impl.scale.map_x(design.width()), impl.scale.map_y(design.height()));
    const bool sizeable = form.BorderStyle == FormBorderStyle::sizeable ||
                          form.BorderStyle == FormBorderStyle::size_tool_window;
    if (sizeable) {
        w->setMinimumSize(least_client(impl.scale, form));
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // A sizeable window gets its design size only before its first show or while it is hidden,
        // so a person's size survives while it is shown. Its bounds are the form's minimum and no
        // maximum.
        if (!b.shown_once || !w->isVisible()) w->resize(size);
    } else if (w->size() != size || w->minimumSize() != size) {
        w->setFixedSize(size);
    }
}

namespace {

QWidget* make_form(Impl& impl, Control& control, QWidget*) {
    auto* w = new FormWidget(impl, static_cast<Form&>(control));
    // The object name is the control's class name.
    w->setObjectName(to_qstring(control.class_name()));
    return w;
}

void update_form(Impl& impl, Control& control, Impl::Bound& b, Common&) {
    update_form_window(impl, static_cast<Form&>(control), b);
}

// The grip resizes the window it sits in, which reaches the form as a person's resize.
QWidget* make_size_grip(Impl&, Control&, QWidget* parent) {
    return new QSizeGrip(parent);
}

// Nothing of the grip follows the model.
void update_size_grip(Impl&, Control&, Impl::Bound&, Common&) {}

QWidget* make_group_box(Impl&, Control&, QWidget* parent) {
    return new QGroupBox(parent);
}

void update_group_box(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto* q = static_cast<QGroupBox*>(b.widget);
    const QString title = to_qstring(static_cast<GroupBox&>(control).Caption);
    if (q->title() != title) q->setTitle(title);
}

QWidget* make_panel(Impl&, Control&, QWidget* parent) {
    return new PanelWidget(parent);
}

void update_panel(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& panel = static_cast<Panel&>(control);
    auto* q = static_cast<PanelWidget*>(b.widget);
    const QString caption = to_qstring(panel.Caption);
    const Qt::Alignment alignment = to_alignment(panel.Alignment);
    // Caption and alignment are plain members, so a change needs update() to repaint.
    if (q->caption != caption || q->alignment != alignment) {
        q->caption = caption;
        q->alignment = alignment;
        q->update();
    }
    // Only BevelOuter counts: none gives no frame, lowered gives a sunken panel, and any other
    // value gives a raised one.
    const QFrame::Shape shape = panel.BevelOuter == BevelStyle::none ? QFrame::NoFrame : QFrame::Panel;
    if (q->frameShape() != shape) q->setFrameShape(shape);
    const QFrame::Shadow shadow = panel.BevelOuter == BevelStyle::lowered ? QFrame::Sunken : QFrame::Raised;
    if (q->frameShadow() != shadow) q->setFrameShadow(shadow);
    // The background is filled only for a colour other than clBtnFace. With clBtnFace the panel
    // paints no background of its own.
    if (q->autoFillBackground() != (panel.Color != clBtnFace))
        q->setAutoFillBackground(panel.Color != clBtnFace);
    set_palette_color_if_changed(*q, QPalette::Window, to_qcolor(panel.Color, q->palette()));
}

QWidget* make_scroll_box(Impl& impl, Control&, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    // The inner widget holds the children and keeps the size update_scroll_box gives it, because
    // the area does not resize it.
    auto* inner = new QWidget;
    area->setWidget(inner);
    area->setWidgetResizable(false);
    const auto follow = [&impl, area](bool vertical) {
        return [&impl, area, vertical](int value) {
            // Each bar's pixel value is turned back into design units with the form's font scale.
            // At a scale of 2, a value of 30 gives 15.
            impl.person<ScrollBox>(area, [&](ScrollBox& s) {
                const LayoutScale sc = layout_scale(s.form() ? s.form()->Font : Font{});
                if (vertical)
                    s.VertScrollPosition = static_cast<int>(std::lround(value / sc.y));
                else
                    s.HorzScrollPosition = static_cast<int>(std::lround(value / sc.x));
            });
        };
    };
    // valueChanged fires for setValue in update_scroll_box as well as for the person's scrolling,
    // so a position set by code also comes back to the model.
    QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, follow(true));
    QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, area, follow(false));
    return area;
}

void update_scroll_box(Impl& impl, Control& control, Impl::Bound& b, Common&) {
    auto& scroll = static_cast<ScrollBox&>(control);
    auto* q = static_cast<QScrollArea*>(b.widget);
    const LayoutScale& sc = impl.scale;
    const QFrame::Shape shape =
        scroll.BorderStyle == forms::BorderStyle::single ? QFrame::StyledPanel : QFrame::NoFrame;
    if (q->frameShape() != shape) q->setFrameShape(shape);
    QRect extent;
    for (Control* child : control.children())
        if (child->Visible) extent |= map_rect(sc, child->Left, child->Top, child->Width, child->Height);
    // The size runs from the origin to the far edge, so a child spanning pixels 10 to 109 across
    // gives a width of 110.
    const QSize inside(std::max(extent.right() + 1, 1), std::max(extent.bottom() + 1, 1));
    if (q->widget()->size() != inside) q->widget()->resize(inside);
    // Each bar is set only when it differs from the mapped design position.
    if (q->horizontalScrollBar()->value() != sc.map_x(scroll.HorzScrollPosition))
        q->horizontalScrollBar()->setValue(sc.map_x(scroll.HorzScrollPosition));
    if (q->verticalScrollBar()->value() != sc.map_y(scroll.VertScrollPosition))
        q->verticalScrollBar()->setValue(sc.map_y(scroll.VertScrollPosition));
}

// GroupBox measures its caption room as a group title. Form, SizeGrip, Panel and ScrollBox keep
// the default.
constexpr AdapterRow form_rows[] = {
    {.kind = kind_with_base<Form, Control>, .make = make_form, .update = update_form},
    {.kind = kind_with_base<SizeGrip, Control>, .make = make_size_grip, .update = update_size_grip},
    {.kind = kind_with_base<GroupBox, Control>,
     .make = make_group_box,
     .update = update_group_box,
     .caption_room = CaptionRoom::group_title},
    {.kind = kind_with_base<Panel, Control>, .make = make_panel, .update = update_panel},
    {.kind = kind_with_base<ScrollBox, Control>, .make = make_scroll_box, .update = update_scroll_box},
};

}  // namespace

void add_form_adapters(Adapters& a) {
    add_adapters(a, form_rows);
}

}  // namespace platform::forms_qt
