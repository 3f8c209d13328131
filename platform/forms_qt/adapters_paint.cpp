// The controls that draw or are drawn as pictures: paint boxes and the controls that draw
// themselves on a canvas (the bare control's adapter), bevels, status bars, progress bars.
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <set>

#include "platform/forms_qt/backend_impl.h"
#include "platform/forms_qt/keys.h"

namespace platform::forms_qt {

using namespace platform::forms;

namespace {

// Draws a bevel as two-colour lines from the palette: `first` is the top or left edge and `second`
// the bottom or right edge, so a lowered bevel is dark above and light below and a raised one the
// reverse.
class BevelWidget : public QWidget {
  public:
    using QWidget::QWidget;
    BevelShape shape = BevelShape::box;
    BevelStyle bevel = BevelStyle::lowered;

  protected:
    void paintEvent(QPaintEvent*) override {
        // A spacer draws nothing, so no painter is opened for it.
        if (shape == BevelShape::spacer) return;
        QPainter p(this);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        const QColor first = bevel == BevelStyle::raised ? light : dark;
        const QColor second = bevel == BevelStyle::raised ? dark : light;
        // `r` and `b` are the last pixel column and row. For a 100×40 widget they are 99 and 39.
        const int r = width() - 1;
        const int b = height() - 1;
        const auto line = [&](QColor c, int x1, int y1, int x2, int y2) {
            p.setPen(c);
            p.drawLine(x1, y1, x2, y2);
        };
        switch (shape) {
            case BevelShape::box:
                line(first, 0, 0, r, 0);
                line(first, 0, 0, 0, b);
                line(second, 0, b, r, b);
                line(second, r, 0, r, b);
                break;
            case BevelShape::frame:
                p.setPen(first);
                // The two outlines are offset by one pixel. The first covers 0..r-1 and the second
                // 1..r, so each colour shows on two sides.
                p.drawRect(0, 0, r - 1, b - 1);
                p.setPen(second);
                p.drawRect(1, 1, r - 1, b - 1);
                break;
            case BevelShape::top_line:
                line(first, 0, 0, r, 0);
                line(second, 0, 1, r, 1);
                break;
            case BevelShape::bottom_line:
                // Each line shape is two pixels thick, one pixel per colour, set against the edge
                // it is named after.
                line(first, 0, b - 1, r, b - 1);
                line(second, 0, b, r, b);
                break;
            case BevelShape::left_line:
                line(first, 0, 0, 0, b);
                line(second, 1, 0, 1, b);
                break;
            case BevelShape::right_line:
                line(first, r - 1, 0, r - 1, b);
                line(second, r, 0, r, b);
                break;
            case BevelShape::spacer:
                break;
        }
    }
};

class StatusBarWidget : public QWidget {
  public:
    using QWidget::QWidget;
    StatusBar* bar = nullptr;
    // Holds the last painted text, so update_status_bar can compare against it and skip repaints
    // when nothing changed.
    std::string shown;  // the texts and widths last painted (shown_text)

    // What the bar shows: repainted only when this changes.
    static std::string shown_text(const StatusBar& bar) {
        // Marker bytes separate the simple mode from the panel mode and keep one panel's width
        // from merging with its text. Without them, a width change that turns up in the text could
        // compare equal.
        std::string text = bar.SimplePanel ? "\x01" + bar.SimpleText : "\x02";
        for (const StatusPanel& panel : bar.Panels)
            text += std::to_string(panel.Width) + "\x03" + panel.Text + "\x04";
        return text;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The bar pointer is set by make_status_bar right after construction. Until then the
        // widget paints nothing.
        if (!bar) return;
        shown = shown_text(*bar);
        QPainter p(this);
        const auto panel = [&](QRect r, const std::string& text) {
            p.setPen(palette().color(QPalette::Dark));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, to_qstring(text));
        };
        // Panels start two pixels below the top, and their height is shortened by the same amount.
        const int top = 2;
        const int h = height() - top;
        // With no panels, one empty box fills the bar, so it still has a frame.
        if (bar->SimplePanel || bar->Panels.empty()) {
            panel(QRect(0, top, width(), h), bar->SimplePanel ? bar->SimpleText : std::string());
            return;
        }
        int x = 0;
        for (std::size_t i = 0; i < bar->Panels.size(); ++i) {
            const bool last = i + 1 == bar->Panels.size();
            // Every panel but the last uses its own Width, and the last takes what remains, never
            // less than zero. For example, at width 300 with panels of 100, 80 and any: x goes 0,
            // 102, 184, and the last is 116 wide.
            const int w = last ? std::max(width() - x, 0) : bar->Panels[i].Width;
            panel(QRect(x, top, w, h), bar->Panels[i].Text);
            x += w + 2;
        }
    }
};

bool same_calls(const std::vector<CanvasCall>& a, const std::vector<CanvasCall>& b) {
    // The four-iterator std::equal returns false when the lengths differ. Calls are compared field
    // by field on op, points, text, pen, brush and font.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const CanvasCall& x, const CanvasCall& y) {
        return x.op == y.op && x.points == y.points && x.text == y.text && x.pen == y.pen &&
               x.brush == y.brush && x.font == y.font;
    });
}

// A control that draws itself (a paint box, a drawn frame): replays its canvas.
class CanvasWidget : public QWidget {
  public:
    CanvasWidget(Impl& impl, QWidget* parent) : QWidget(parent), impl_(impl) {
        // Mouse tracking sends moves with no button held to mouse_move too.
        setMouseTracking(true);
        setProperty(own_right_click, true);
    }
    Control* drawn = nullptr;
    LayoutScale scale;

    // Whether the control would draw now otherwise than the widget last painted it: its
    // Repaint runs into the canvas record (not onto the screen) and the calls are compared.
    bool drawing_changed() {
        Canvas* canvas = drawn ? drawn->drawing_canvas() : nullptr;
        // A control with no drawing canvas never counts as changed, so update_canvas only repaints
        // it on a rescale.
        if (!canvas) return false;
        record_drawing(*canvas);
        return !same_calls(canvas->calls(), painted_);
    }

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override { mouse(e, 0); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(e, 1); }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(e, 2); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(e, 3); }

  private:
    void record_drawing(Canvas& canvas) {
        // `painting` is set only for the length of the Repaint. The catch ensures a throwing
        // Repaint still resets it rather than leaving it set.
        impl_.painting = true;
        // The record is cleared first, so the canvas holds only this Repaint's calls.
        canvas.clear_record();
        try {
            drawn->Repaint();
        } catch (const std::exception& e) {
            complain(e.what());
        }
        impl_.painting = false;
    }
    // Compared by drawing_changed against a fresh recording. It is set only in paintEvent.
    std::vector<CanvasCall> painted_;  // what the last paint drew
    void mouse(QMouseEvent* e, int kind) {
        // Widget coordinates are divided by the layout scale to give the control's own units. At
        // scale 1.5, x 150 becomes 100.
        const QPoint at(static_cast<int>(e->position().x() / scale.x),
                        static_cast<int>(e->position().y() / scale.y));
        const ShiftState shift = shift_state(e->modifiers(), e->buttons());
        // Any button other than right or middle counts as left, including no button during a move.
        const MouseButton button = e->button() == Qt::RightButton    ? MouseButton::right
                                   : e->button() == Qt::MiddleButton ? MouseButton::middle
                                                                     : MouseButton::left;
        impl_.person<Control>(this, [&](Control& c) {
            // `kind` comes from the event overrides: 0 press, 1 release, 2 move, 3 double click.
            switch (kind) {
                case 0:
                    c.mouse_down(button, at.x(), at.y(), shift);
                    break;
                case 1:
                    c.mouse_up(button, at.x(), at.y(), shift);
                    break;
                case 2:
                    c.mouse_move(at.x(), at.y(), shift);
                    break;
                default:
                    c.double_click();
                    break;
            }
        });
        // The click after the release finds the control again: the release's handler may have
        // waited in a nested loop that freed it.
        if (kind == 1 && button == MouseButton::left && rect().contains(e->position().toPoint()))
            impl_.person<Control>(this, [](Control& c) { c.click(); });
    }
    Impl& impl_;
};

QPen pen_of(const Pen& drawn, const QPalette& palette) {
    // A zero or negative pen width still draws one pixel wide.
    QPen pen(to_qcolor(drawn.Color, palette), std::max(drawn.Width, 1));
    switch (drawn.Style) {
        case PenStyle::solid:
            pen.setStyle(Qt::SolidLine);
            break;
        case PenStyle::dash:
            pen.setStyle(Qt::DashLine);
            break;
        case PenStyle::dot:
            pen.setStyle(Qt::DotLine);
            break;
        case PenStyle::clear:
            pen.setStyle(Qt::NoPen);
            break;
    }
    return pen;
}

// The text keeps the real font's size, as it was measured (text_extent): under the painter's
// layout scale it would come out larger than measured and run into what the control drew
// beside it. Only its corner follows the scale.
void draw_text_out(QPainter& p, const CanvasCall& call, const QColor& brush_color, const QPalette& palette) {
    const QFont font = to_qfont(call.font);
    const QString text = to_qstring(call.text);
    const QFontMetrics fm(font);
    // Only the corner goes through the layout scale. At scale 2, a point (10,5) lands at (20,10),
    // while the box keeps the unscaled font's advance and height.
    const QPoint corner = p.transform().map(QPointF(call.points[0].x, call.points[0].y)).toPoint();
    p.save();
    // The transform is reset inside save/restore, so later calls in the replay still get the
    // scale.
    p.resetTransform();
    const QRect r(corner, QSize(fm.horizontalAdvance(text), fm.height()));
    // The background is filled only for a solid brush. Otherwise the text is drawn over what is
    // already there.
    if (call.brush.Style == BrushStyle::solid) p.fillRect(r, brush_color);
    p.setFont(font);
    p.setPen(to_qcolor(call.font.Color, palette));
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    p.restore();
}

}  // namespace

void replay(QPainter& p, const CanvasCall& call, const QPalette& palette) {
    const QPen pen = pen_of(call.pen, palette);
    const bool invert = call.pen.Mode == PenMode::invert;
    // Invert mode flips the destination pixels whatever the pen colour. Every call sets the mode
    // again, so one call's mode does not carry into the next.
    p.setCompositionMode(invert ? QPainter::RasterOp_NotDestination : QPainter::CompositionMode_SourceOver);
    const QColor brush_color = to_qcolor(call.brush.Color, palette);
    const QBrush brush = call.brush.Style == BrushStyle::clear ? QBrush(Qt::NoBrush) : QBrush(brush_color);
    const auto& pts = call.points;
    const auto box = [&]() {  // right and bottom exclusive
        // Points (0,0)–(10,10) give a QRect from (0,0) to (9,9), which is 10×10 pixels.
        return QRect(QPoint(pts[0].x, pts[0].y), QPoint(pts[1].x - 1, pts[1].y - 1));
    };
    p.setPen(pen);
    p.setBrush(brush);
    switch (call.op) {
        case CanvasOp::rectangle:
            // Shrinking by one more pixel makes the one-pixel outline cover exactly the 10×10 box.
            // Without it, the outline would reach into column and row 10.
            p.drawRect(box().adjusted(0, 0, -1, -1));
            break;
        case CanvasOp::fill_rect:
            // The fill uses the brush colour even when the brush style is clear.
            p.fillRect(box(), brush_color);
            break;
        case CanvasOp::frame_rect:
            // A frame is outlined in the brush colour, one pixel wide, with no fill.
            p.setPen(QPen(brush_color, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(box().adjusted(0, 0, -1, -1));
            break;
        case CanvasOp::ellipse:
            p.drawEllipse(box().adjusted(0, 0, -1, -1));
            break;
        // move_to draws nothing here. A line_to call carries both of its ends.
        case CanvasOp::move_to:
            break;
        case CanvasOp::line_to:
            p.drawLine(pts[0].x, pts[0].y, pts[1].x, pts[1].y);
            break;
        case CanvasOp::polygon:
        case CanvasOp::polyline: {
            QPolygon poly;
            for (const Point& pt : pts) poly << QPoint(pt.x, pt.y);
            if (call.op == CanvasOp::polygon)
                p.drawPolygon(poly);
            else
                p.drawPolyline(poly);
            break;
        }
        case CanvasOp::text_out:
            draw_text_out(p, call, brush_color, palette);
            break;
    }
}

namespace {

void CanvasWidget::paintEvent(QPaintEvent*) {
    Canvas* canvas = drawn ? drawn->drawing_canvas() : nullptr;
    if (!canvas) return;
    QPainter p(this);
    // The canvas holds what Repaint draws now, not everything it ever drew.
    record_drawing(*canvas);
    // Stored before the replay, so the next drawing_changed compares against exactly what this
    // paint drew.
    painted_ = canvas->calls();
    // The scale applies to every replayed call. draw_text_out undoes it for text, except the
    // corner.
    p.scale(scale.x, scale.y);
    for (const CanvasCall& call : canvas->calls()) replay(p, call, palette());
}

QWidget* make_canvas(Impl& impl, Control& control, QWidget* parent) {
    auto* canvas = new CanvasWidget(impl, parent);
    canvas->drawn = &control;
    return canvas;
}

void update_canvas(Impl& impl, Control&, Impl::Bound& b, Common&) {
    auto* canvas = static_cast<CanvasWidget*>(b.widget);
    // Compared before the new scale is stored. A rescale repaints even a hidden widget, whose
    // drawing is not recorded.
    const bool rescaled = canvas->scale.x != impl.scale.x || canvas->scale.y != impl.scale.y;
    canvas->scale = impl.scale;
    // A repaint only for a change: one at every sync would wake the loop that syncs again.
    if (rescaled || (canvas->isVisible() && canvas->drawing_changed())) canvas->update();
}

// The bare control: one that draws itself on its canvas (a drawn frame), or takes only the mouse
// (a splitter's bar is dragged so). A control of a kind no adapter knows that has no canvas is
// reported, once per kind: it gets the mouse but nothing draws it.
QWidget* make_bare_control(Impl& impl, Control& control, QWidget* parent) {
    // Keyed by class name and kept for the life of the process. insert's second is false for a
    // name already reported, so each kind prints once.
    static std::set<std::string> told;
    if (!control.drawing_canvas() && told.insert(control.class_name()).second)
        std::fprintf(stderr, "forms: no adapter draws %s; it takes only the mouse\n", control.class_name());
    return make_canvas(impl, control, parent);
}

QWidget* make_bevel(Impl&, Control&, QWidget* parent) {
    auto* w = new BevelWidget(parent);
    // A bevel takes no mouse events: clicks pass through to the widgets under it.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

void update_bevel(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& bevel = static_cast<Bevel&>(control);
    auto* q = static_cast<BevelWidget*>(b.widget);
    // No repaint when neither shape nor style changed.
    if (q->shape == bevel.Shape && q->bevel == bevel.Style) return;
    q->shape = bevel.Shape;
    q->bevel = bevel.Style;
    q->update();
}

QWidget* make_status_bar(Impl&, Control& control, QWidget* parent) {
    auto* status = new StatusBarWidget(parent);
    status->bar = &static_cast<StatusBar&>(control);
    return status;
}

void update_status_bar(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto* q = static_cast<StatusBarWidget*>(b.widget);
    // The bar's text is rebuilt at every sync, but update() is called only when it differs from
    // what was last painted.
    if (q->shown != StatusBarWidget::shown_text(static_cast<StatusBar&>(control))) q->update();
}

QWidget* make_progress_bar(Impl&, Control&, QWidget* parent) {
    auto* progress = new QProgressBar(parent);
    // The bar shows no percentage text.
    progress->setTextVisible(false);
    return progress;
}

void update_progress_bar(Impl&, Control& control, Impl::Bound& b, Common&) {
    auto& progress = static_cast<ProgressBar&>(control);
    auto* q = static_cast<QProgressBar*>(b.widget);
    // Max below Min collapses the range onto Min. For example, Min 10 with Max 5 gives the range
    // 10..10.
    const int top = std::max(progress.Max, progress.Min);
    if (q->minimum() != progress.Min || q->maximum() != top) q->setRange(progress.Min, top);
    // Position is kept inside the range: with 0..100, a Position of 150 shows as 100 and −5 as 0.
    const int value = std::clamp(progress.Position, progress.Min, top);
    if (q->value() != value) q->setValue(value);
}

// Each row pairs a control kind, named with its base, with the function that makes its widget and
// the one that brings the widget in line at a sync.
constexpr AdapterRow paint_rows[] = {
    {.kind = kind_with_base<Control, void>, .make = make_bare_control, .update = update_canvas},
    {.kind = kind_with_base<PaintBox, Control>, .make = make_canvas, .update = update_canvas},
    {.kind = kind_with_base<Bevel, Control>, .make = make_bevel, .update = update_bevel},
    {.kind = kind_with_base<StatusBar, Control>, .make = make_status_bar, .update = update_status_bar},
    {.kind = kind_with_base<ProgressBar, Control>, .make = make_progress_bar, .update = update_progress_bar},
};

}  // namespace

void add_paint_adapters(Adapters& a) {
    // Registers every row of paint_rows with the adapters.
    add_adapters(a, paint_rows);
}

}  // namespace platform::forms_qt
