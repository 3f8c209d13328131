/*
 * Lets a person mark vials of one tray for a run: the person picks a holder, then a tray on it,
 * and marks vials on a drawn grid by click, dragged band or from/to/increment range, each mark
 * carrying the current vial type. One shared TrayDialogState holds the chosen tray and type, the
 * vials to show pre-marked, the stored result, the cancelled flag and where the dialog was placed,
 * and it outlives each form. pick_vials fills that state and shows the dialog modally; FormCreate
 * sizes and places it, FormActivate picks the tray, and layout_tray must run before show_tray or
 * draw_vial, since it sets the grid, the cell array and the pixel sizes they read. Add or Insert
 * turns the marked cells into a sorted list of vial numbers and types in the state. The holder
 * picture is drawn by draw_holder, which records each tray's drawn shape so that clicks on it can
 * be mapped back to a tray.
 */
#include "plugin/tray_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "core/barcode.h"
#include "core/config_model.h"
#include "core/uilib.h"
#include "platform/forms/component_table.h"
#include "plugin/bridge.h"
#include "plugin/editing.h"
#include "plugin/vial_arithmetic.h"
#include "utilities/form_helpers.h"
#include "utilities/log.h"
#include "utilities/message_boxes.h"
#include "utilities/session.h"
#include "utilities/settings.h"
#include "utilities/text.h"

namespace zorsetup {

using namespace platform::forms;

namespace {
// A tray of more vials than this has no grid: the dialog says so rather than showing part of
// it, so no vial a person picks is lost on the way to the host.
constexpr std::int64_t grid_limit = 1000000;
// The tray-type menu gets this many items once, in the constructor; open_tray_type_popup fills no
// more than these, so any further matching types are not offered.
constexpr int popup_items = 16;

// A range box's number: an integer of up to 64 bits; false for any other text.
bool read_range_number(const std::string& text, std::int64_t& value) {
    // from_chars parses the whole range and the end check requires every character to be used, so
    // trailing text fails; a number beyond 64 bits gives result_out_of_range and is refused rather
    // than cut, e.g. "99999999999999999999" returns false.
    if (!putils::is_integer(text)) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}
}  // namespace

// A function-local static: every dialog made during the program shares this one state, so the vial
// type, the number/type display choice and the window position carry over from one opening to the
// next; pick_vials resets only input, result and cancelled.
TrayDialogState& tray_dialog_state() {
    static TrayDialogState s;
    return s;
}

// A name that is not a tray gives a default grid. Column and row counts come from the tray's
// counts, and a positive "Row Length X" marks the tray as turned, which swaps them so the drawn
// columns follow the tray's real layout; a negative "Col Length Y" marks it as mirrored.
TrayGrid TrayGrid::of(std::string_view tray) {
    TrayGrid g;
    if (!is_tray(tray)) return g;
    const std::string type = core::get_tray_type(tray);
    g.columns = static_cast<int>(tray_type_count(tray, "Spl Per Col"));
    g.rows = static_cast<int>(tray_type_count(tray, "Spl Per Row"));
    g.turned = core::get_number_attribute(type, "Row Length X") > 0;
    g.mirrored = core::get_number_attribute(type, "Col Length Y") < 0;
    if (g.turned) std::swap(g.columns, g.rows);
    return g;
}

// Maps a drawn column a and row b to the 1-based vial number. Unturned, numbering runs down each
// column: with 8 rows, column 2, row 3 gives 2*8+3+1 = 20, and mirroring reverses the columns, so
// with 12 columns column 0 is numbered as column 11. Turned, numbering runs along each row
// (b*columns+a+1), and mirroring reverses the rows instead.
int TrayGrid::vial_number(int a, int b) const {
    if (!turned) {
        if (mirrored) a = columns - 1 - a;
        return a * rows + b + 1;
    }
    if (mirrored) b = rows - 1 - b;
    return b * columns + a + 1;
}

namespace {

// The dialog as it is laid out; the constructor wires the events.
constexpr ComponentRow tray_form_self = {.bounds = {0, 0, 640, 470},
                                         .caption = "Trays",
                                         .border_style = FormBorderStyle::dialog,
                                         .form_style = FormStyle::stay_on_top};
// Each row makes one control and stores it in the member named by kept_in; rows with a parent are
// laid out inside that control. default_sheet and method_helper sit in the bottom strip that
// FormCreate frees in insert mode by shrinking both pictures.
constexpr ComponentRow tray_form_components[] = {
    {.name = "holder_label",
     .kind = kept_in<&Ttray_form::holder_label>,
     .bounds = {8, 8, 90, 13},
     .caption = "Tray Holder:"},
    {.name = "tray_holder_box",
     .kind = kept_in<&Ttray_form::tray_holder_box>,
     .bounds = {8, 24, 145, 21},
     .style = ComboStyle::drop_down_list},
    {.name = "StaticText2",
     .kind = kept_in<&Ttray_form::StaticText2>,
     .bounds = {8, 52, 90, 13},
     .caption = "Trays:"},
    {.name = "trays_from_holder_box",
     .kind = kept_in<&Ttray_form::trays_from_holder_box>,
     .bounds = {8, 68, 145, 21},
     .style = ComboStyle::drop_down_list},
    {.name = "add_vial_label",
     .kind = kept_in<&Ttray_form::add_vial_label>,
     .bounds = {8, 96, 90, 13},
     .caption = "Add Vial type:"},
    {.name = "vial_type_box",
     .kind = kept_in<&Ttray_form::vial_type_box>,
     .bounds = {8, 112, 145, 21},
     .style = ComboStyle::drop_down_list},
    {.name = "add_vials_button",
     .kind = kept_in<&Ttray_form::add_vials_button>,
     .bounds = {8, 144, 90, 25},
     .caption = "Add Vials from"},
    {.name = "from_box", .kind = kept_in<&Ttray_form::from_box>, .bounds = {104, 146, 49, 21}},
    {.name = "StaticText4",
     .kind = kept_in<&Ttray_form::StaticText4>,
     .bounds = {8, 176, 90, 13},
     .caption = "To"},
    {.name = "to_box", .kind = kept_in<&Ttray_form::to_box>, .bounds = {104, 174, 49, 21}},
    {.name = "StaticText5",
     .kind = kept_in<&Ttray_form::StaticText5>,
     .bounds = {8, 204, 90, 13},
     .caption = "Increment"},
    {.name = "increment_box", .kind = kept_in<&Ttray_form::increment_box>, .bounds = {104, 202, 49, 21}},
    {.name = "tray_holder_picture",
     .kind = kept_in<&Ttray_form::tray_holder_picture>,
     .bounds = {8, 232, 145, 150}},
    {.name = "tray_label",
     .kind = kept_in<&Ttray_form::tray_label>,
     .bounds = {170, 8, 400, 13},
     .alignment = Alignment::center,
     .auto_size = false},
    // The area the tray is drawn in.
    {.name = "tray_picture",
     .kind = kept_in<&Ttray_form::tray_picture>,
     .bounds = {170, 24, 400, 300},
     .show_hint = true},
    {.name = "show_box", .kind = kept_in<&Ttray_form::show_box>, .bounds = {170, 336, 180, 60}},
    {.name = "show_numbers_button",
     .kind = kept_in<&Ttray_form::show_numbers_button>,
     .parent = "show_box",
     .bounds = {8, 16, 165, 17},
     .caption = "Show Vial Numbers"},
    {.name = "show_types_button",
     .kind = kept_in<&Ttray_form::show_types_button>,
     .parent = "show_box",
     .bounds = {8, 36, 165, 17},
     .caption = "ShowVialTypes"},
    {.name = "add_button",
     .kind = kept_in<&Ttray_form::add_button>,
     .bounds = {370, 340, 80, 25},
     .caption = "Add vials"},
    {.name = "insert_button",
     .kind = kept_in<&Ttray_form::insert_button>,
     .bounds = {550, 340, 80, 25},
     .caption = "Insert vials",
     .visible = false},
    {.name = "close_button",
     .kind = kept_in<&Ttray_form::close_button>,
     .bounds = {460, 340, 80, 25},
     .caption = "&Cancel",
     .cancel = true},
    {.name = "select_all_button",
     .kind = kept_in<&Ttray_form::select_all_button>,
     .bounds = {370, 372, 80, 25},
     .caption = "&Select All"},
    {.name = "deselect_button",
     .kind = kept_in<&Ttray_form::deselect_button>,
     .bounds = {460, 372, 80, 25},
     .caption = "&Deselect All"},
    // Insert mode's spreadsheet and the template names behind it, never shown.
    {.name = "default_sheet",
     .kind = kept_in<&Ttray_form::default_sheet>,
     .bounds = {8, 404, 616, 36},
     .visible = false},
    {.name = "method_helper",
     .kind = kept_in<&Ttray_form::method_helper>,
     .bounds = {8, 404, 120, 36},
     .visible = false},
    {.name = "tray_type_popup", .kind = kept_in<&Ttray_form::tray_type_popup>, .auto_hotkeys = false},
};

}  // namespace

// build_form has to run first: every handler wired below dereferences a member that it fills.
Ttray_form::Ttray_form(platform::window::Handle parent) : Form("Ttray_form", parent) {
    build_form(*this, tray_form_self, tray_form_components);
    tray_holder_box->OnChange = [this](Component&) { tray_holder_boxChange(); };
    trays_from_holder_box->OnChange = [this](Component&) { trays_from_holder_boxChange(); };
    // The index goes straight to the shared state, where clicks, bands, ranges and Select All read
    // it as the type for newly marked vials.
    vial_type_box->OnChange = [this](Component&) {
        tray_dialog_state().current_type = vial_type_box->ItemIndex;
    };
    add_vials_button->OnClick = [this](Component&) { add_vials_buttonClick(); };
    tray_holder_picture->OnPaint = [this](Component&) { draw_holder(false); };
    tray_holder_picture->OnMouseUp = [this](Component&, MouseButton button, ShiftState, int x, int y) {
        tray_holder_pictureMouseUp(button, x, y);
    };
    // show_tray paints the whole picture and so wipes a band drawn with the inverting pen; drawing
    // it once more brings it back, and band_shown_ stays true so the next move still erases it
    // correctly.
    tray_picture->OnPaint = [this](Component&) {
        show_tray();
        // A band that is being dragged is part of the picture until the button comes up.
        if (band_shown_) invert_band();
    };
    tray_picture->OnMouseDown = [this](Component&, MouseButton, ShiftState, int x, int y) {
        tray_pictureMouseDown(x, y);
    };
    tray_picture->OnMouseUp = [this](Component&, MouseButton, ShiftState, int x, int y) {
        tray_pictureMouseUp(x, y);
    };
    tray_picture->OnMouseMove = [this](Component&, ShiftState, int x, int y) { tray_pictureMouseMove(x, y); };
    show_numbers_button->OnClick = [this](Component&) {
        tray_dialog_state().show_types = false;
        show_tray();
    };
    show_types_button->OnClick = [this](Component&) {
        tray_dialog_state().show_types = true;
        show_tray();
    };
    add_button->OnClick = [this](Component&) { add_buttonClick(); };
    insert_button->OnClick = [this](Component&) { insert_buttonClick(); };
    // Marks the dialog as cancelled, so pick_vials returns false even if Add had stored a
    // selection during this opening.
    close_button->OnClick = [this](Component&) {
        tray_dialog_state().cancelled = true;
        Close();
    };
    // -1 is the cell value for an unmarked vial, so Deselect All clears every cell while Select
    // All gives each the current type.
    select_all_button->OnClick = [this](Component&) { set_all(tray_dialog_state().current_type); };
    deselect_button->OnClick = [this](Component&) { set_all(-1); };
    default_sheet->OnLeaveCell = [this](TGridSheet&, std::int32_t row, std::int32_t col, std::int32_t new_row,
                                        std::int32_t new_col) {
        default_sheetLeaveCell(row, col, new_row, new_col);
    };
    default_sheet->OnChange = [this](TGridSheet&, std::int32_t row, std::int32_t col) {
        default_sheetChange(row, col);
    };
    default_sheet->OnMouseDown = [this](Component&, MouseButton, ShiftState, int, int) {
        default_sheetMouseDown();
    };
    // The menu keeps a fixed set of items; each opening gives them the tray types to show.
    for (int i = 0; i < popup_items; ++i) {
        MenuItem* item = tray_type_popup->add_item("tray_type" + std::to_string(i));
        // The lambda keeps the item's pointer so that the click reads the caption
        // open_tray_type_popup last gave that item.
        item->OnClick = [this, item](Component&) { tray_type_popupClick(*item); };
    }
    OnCreate = [this](Component&) { FormCreate(); };
    OnActivate = [this](Component&) { FormActivate(); };
    OnClose = [this](Component&, CloseAction&) { FormClose(); };
}

// The hint handler goes with the dialog: the one it replaced comes back, so the application
// never calls into a dialog that is gone.
Ttray_form::~Ttray_form() {
    // target returns null when the application's handler is not a TrayHintHandler, so a handler of
    // any other kind, or one installed by a different dialog, is left in place.
    auto& handler = application().OnShowHint;
    if (const auto* ours = handler.target<TrayHintHandler>(); ours && ours->form == this)
        handler = std::move(hint_before_);
}

// Only the tray picture gets this treatment. The hint holds while the pointer stays inside a
// square of one vial radius around the last position seen by tray_pictureMouseMove, so moving to
// the next vial brings up its number; both pauses are set to 3000 ms.
void Ttray_form::TrayHint(HintInfo& info) {
    if (info.control != tray_picture) return;
    info.cursor_rect = {mouse_x_ - radius_, mouse_y_ - radius_, mouse_x_ + radius_, mouse_y_ + radius_};
    application().HintHidePause = 3000;
    info.hide_timeout = 3000;
}

// Returns the vial type index of a marked cell, -1 for an unmarked one, and -1 as well for any
// position outside the shown grid, so callers need not check bounds.
int Ttray_form::vial_state(int column, int row) const {
    if (column < 0 || row < 0 || column >= shown_columns_ || row >= shown_rows_) return -1;
    return cells_[cell(column, row)];
}

// Counts the marked cells, those holding a type index of 0 or more.
int Ttray_form::selected_count() const {
    return static_cast<int>(std::count_if(cells_.begin(), cells_.end(), [](int c) { return c >= 0; }));
}

void Ttray_form::clear_grid() {
    std::fill(cells_.begin(), cells_.end(), -1);
}

// Besides the shared state, the tray name is written to the driver's startup key under "Tray".
void Ttray_form::select_tray(std::string_view tray) {
    tray_dialog_state().current_tray = std::string(tray);
    putils::write_registry_string(putils::driver_startup_key(), "Tray", tray);
}

// Walks every configured tray in its configuration order and keeps those on the holder chosen in
// the holder box.
void Ttray_form::fill_trays_box() {
    trays_from_holder_box->Items.clear();
    const std::string holder = putils::combo_text(*tray_holder_box);
    for (int k = 0; k < tray_count(); ++k) {
        const std::string tray = nth_tray_name(k);
        if (tray_on_holder(tray, holder)) trays_from_holder_box->Items.add(tray);
    }
}

// The first creation in a session does the one-time sizing: in insert mode both pictures lose the
// sheet's height so the sheet fits below them.
void Ttray_form::FormCreate() {
    TrayDialogState& st = tray_dialog_state();
    auto& ses = putils::session();
    if (ses.tray_form_first_create) {
        ses.tray_form_first_create = false;
        if (ses.tray_insert_mode) {
            tray_holder_picture->Height = tray_holder_picture->Height - default_sheet->Height;
            tray_picture->Height = tray_picture->Height - default_sheet->Height;
        }
        // The tray picture's box is recorded before any layout shrinks the picture; each later
        // layout_tray fits the tray within this box rather than within the last picture size.
        st.area = tray_picture->BoundsRect();
        st.show_types = false;
        st.current_type = 0;
        putils::center_form(*this);
        st.form_left = Left;
        st.form_top = Top;
        st.placed = true;
    } else if (st.placed) {
        // Later openings come where the first one was centred.
        Left = st.form_left;
        Top = st.form_top;
    }
    // Each new form starts from the table's bounds, so the recorded box is restored, which in
    // insert mode keeps the shrunk height on later openings too.
    if (st.area.right > st.area.left)
        tray_picture->SetBounds(st.area.left, st.area.top, st.area.right - st.area.left,
                                st.area.bottom - st.area.top);
    // The type list is refilled from the session's sample types on each creation, so its indexes
    // match the session's sample_types.
    for (int i = 0; i < ses.sample_type_count; ++i) vial_type_box->Items.add(ses.sample_types[i].name);
    insert_button->Visible = ses.tray_insert_mode;
    default_sheet->Visible = ses.tray_insert_mode;
}

void Ttray_form::FormActivate() {
    TrayDialogState& st = tray_dialog_state();
    auto& handler = application().OnShowHint;
    // The check keeps a second activation of the same dialog from saving its own handler as the
    // one to restore, which would lose the application's first handler.
    if (const auto* ours = handler.target<TrayHintHandler>(); !ours || ours->form != this) {
        hint_before_ = std::move(handler);
        handler = TrayHintHandler{this};
    }
    fill_holder_box(*tray_holder_box);
    show_numbers_button->Checked = !st.show_types;
    show_types_button->Checked = st.show_types;
    const std::string requested = putils::session().requested_tray;
    // With no usable requested tray, the first holder is chosen if none is, and the first tray on
    // it becomes current, or none when the holder has no trays.
    if (requested.empty() || !is_tray(requested)) {
        if (tray_holder_box->ItemIndex < 0 && tray_holder_box->Items.count() > 0)
            tray_holder_box->ItemIndex = 0;
        fill_trays_box();
        st.current_tray =
            trays_from_holder_box->Items.count() > 0 ? trays_from_holder_box->Items[0] : std::string();
    } else {
        select_tray(requested);
        const std::string holder = core::get_text_attribute(requested, "Tray Holder");
        // The holder list leaves the bar-code holder out, yet the host may ask for a tray on
        // it: that holder is offered then, or the tray could be neither shown nor chosen again.
        if (!holder.empty() && tray_holder_box->Items.index_of(holder) < 0)
            tray_holder_box->Items.add(holder);
        putils::select_combo_item(*tray_holder_box, holder);
        fill_trays_box();
    }
    // The current tray, requested or chosen, is selected in the tray box.
    putils::select_combo_item(*trays_from_holder_box, st.current_tray);
    draw_holder(false);
    layout_tray();
    show_tray();
    // show_tray has just copied the pre-marked vials into the cells; clearing the input means
    // later redraws keep the person's own marks, and the input applies only to the tray shown on
    // activation.
    st.input.clear();
    // The saved type index is applied only while it is within the list, since the session may have
    // fewer types than on an earlier opening.
    if (st.current_type < vial_type_box->Items.count()) vial_type_box->ItemIndex = st.current_type;
    // Without sample types there is nothing to choose or show by type, so those controls are
    // hidden.
    const bool types = putils::session().sample_type_count > 0;
    for (Control* c : std::initializer_list<Control*>{show_types_button, show_numbers_button, add_vial_label,
                                                      vial_type_box, show_box})
        c->Visible = types;
    uilib::on_tray_dialog_activated();
}

void Ttray_form::FormClose() {
    uilib::on_tray_dialog_closed();
}

// A new holder makes its first tray current; when it has none, the current tray stays as before.
// draw_holder(true) wipes the old holder drawing first, so shapes of a larger holder do not remain
// behind.
void Ttray_form::tray_holder_boxChange() {
    fill_trays_box();
    if (trays_from_holder_box->Items.count() > 0) {
        trays_from_holder_box->ItemIndex = 0;
        select_tray(trays_from_holder_box->Items[0]);
    }
    draw_holder(true);
    layout_tray();
    show_tray();
}

void Ttray_form::trays_from_holder_boxChange() {
    select_tray(putils::combo_text(*trays_from_holder_box));
    draw_holder(false);
    layout_tray();
    show_tray();
}

// Derives the grid, clears the selection, sizes and places the tray picture with the same shape as
// the tray, and sets the pixel sizes vial_centre and draw_vial use.
void Ttray_form::layout_tray() {
    const TrayDialogState& st = tray_dialog_state();
    const std::string& tray = st.current_tray;
    grid_ = TrayGrid::of(tray);
    // The product is taken in 64 bits so large counts cannot overflow int; above the limit no
    // cells are shown and show_tray adds the count to the label.
    too_many_ = static_cast<std::int64_t>(grid_.columns) * grid_.rows > grid_limit;
    shown_columns_ = too_many_ ? 0 : grid_.columns;
    shown_rows_ = too_many_ ? 0 : grid_.rows;
    // Every layout starts with all cells unmarked, so changing the tray drops any marks on the
    // previous one.
    cells_.assign(static_cast<std::size_t>(shown_columns_) * static_cast<std::size_t>(shown_rows_), -1);
    picture_width_ = picture_height_ = 0;
    half_width_ = half_height_ = 0;
    radius_ = 0;
    // Falls back to the picture's present bounds when no box was recorded.
    const Rect area = st.area.right > st.area.left ? st.area : tray_picture->BoundsRect();
    // Centres the picture in the box along any side where it is smaller and puts the tray label
    // just above it; an empty picture goes to the box's top-left corner.
    const auto place_picture = [&] {
        int left = area.left, top = area.top;
        if (picture_width_ < area.right - area.left) left += (area.right - area.left - picture_width_) / 2;
        if (picture_height_ < area.bottom - area.top) top += (area.bottom - area.top - picture_height_) / 2;
        if (picture_width_ == 0 && picture_height_ == 0) left = area.left, top = area.top;
        tray_picture->SetBounds(left, top, picture_width_, picture_height_);
        tray_label->SetBounds(area.left, top - tray_label->Height, area.right - area.left,
                              tray_label->Height);
    };
    if (shown_columns_ == 0 || shown_rows_ == 0) {
        place_picture();
        return;
    }
    const std::string type = core::get_tray_type(tray);
    // The tray's extent in its own units: the row and column vectors summed give the span from the
    // first vial centre to the last.
    double w = std::abs(core::get_number_attribute(type, "Row Length X") +
                        core::get_number_attribute(type, "Col Length X"));
    double h = std::abs(core::get_number_attribute(type, "Row Length Y") +
                        core::get_number_attribute(type, "Col Length Y"));
    // n centres span n-1 gaps, so scaling by n/(n-1) adds half a pitch on each side: 5 columns
    // spanning 40 give 50, i.e. one 10-unit cell per vial.
    if (grid_.columns > 1) w = w * grid_.columns / (grid_.columns - 1);
    if (grid_.rows > 1) h = h * grid_.rows / (grid_.rows - 1);
    const double W = area.right - area.left, H = area.bottom - area.top;
    // Compares the aspect ratios by cross-multiplying, with no division: box 400x300, tray 50 by
    // 100 gives 400*100 > 300*50, so the height fills 300 px and the width is round(300*50/100) =
    // 150.
    if (W * h > H * w) {
        picture_height_ = static_cast<int>(H);
        picture_width_ = static_cast<int>(std::lround(H * w / h));
    } else if (W * h < H * w) {
        picture_width_ = static_cast<int>(W);
        picture_height_ = static_cast<int>(std::lround(W * h / w));
    } else {
        place_picture();
        return;
    }
    // Taller than wide: centred across the area at its top; wider: centred down its left.
    place_picture();
    if (W * h > H * w)
        tray_picture->Top = area.top;
    else
        tray_picture->Left = area.left;
    tray_label->Top = tray_picture->Top - tray_label->Height;
    // Half the size of one vial's cell; the radius is 90% of the smaller half, less one pixel,
    // never below 0. A 150x300 picture of 5 by 10 vials gives halves of 15 and radius int(13.5)-1
    // = 12.
    half_width_ = static_cast<double>(picture_width_) / (2.0 * shown_columns_);
    half_height_ = static_cast<double>(picture_height_) / (2.0 * shown_rows_);
    radius_ = std::max(0, static_cast<int>(0.9 * std::min(half_width_, half_height_)) - 1);
}

// The centre of cell (column, row) in picture pixels: with a half width of 15, column 2 is at x =
// 5*15 = 75.
std::pair<int, int> Ttray_form::vial_centre(int column, int row) const {
    return {static_cast<int>(std::lround((2 * column + 1) * half_width_)),
            static_cast<int>(std::lround((2 * row + 1) * half_height_))};
}

// Returns the first cell whose circle holds the point, or (-1, -1); the squares are taken in long
// so the products cannot overflow int.
std::pair<int, int> Ttray_form::vial_at(int x, int y) const {
    for (int a = 0; a < shown_columns_; ++a)
        for (int b = 0; b < shown_rows_; ++b) {
            const auto [cx, cy] = vial_centre(a, b);
            const long dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= static_cast<long>(radius_) * radius_) return {a, b};
        }
    return {-1, -1};
}

// Marked vials are red, unmarked black. The label is the vial number, or the type's code when
// types are shown and the vial holds a valid type.
void Ttray_form::draw_vial(int column, int row) {
    Canvas& c = tray_picture->Canvas;
    const int state = vial_state(column, row);
    const auto [x, y] = vial_centre(column, row);
    c.Pen.Color = c.Brush.Color = state < 0 ? clBlack : clRed;
    c.Ellipse(x - radius_, y - radius_, x + radius_, y + radius_);
    const TrayDialogState& st = tray_dialog_state();
    std::string text = std::to_string(grid_.vial_number(column, row));
    if (st.show_types && state >= 0 && state < putils::session().sample_type_count)
        text = putils::session().sample_types[state].code;
    // The size needed is the diagonal of the widest number, the vial count: a text 18 px wide and
    // 13 px high gives d = 22, so labels appear only when the radius is at least 11, and then on
    // every vial alike.
    const int d = static_cast<int>(
        std::hypot(c.TextWidth(std::to_string(grid_.columns * grid_.rows)), c.TextHeight("0")));
    if (radius_ >= (d + 1) / 2) {
        c.Font.Color = clWhite;
        c.TextOut(x - c.TextWidth(text) / 2 - 1, y - c.TextHeight(text) / 2 - 1, text);
    }
}

// Without a current tray only the label is cleared and nothing is painted.
void Ttray_form::show_tray() {
    const TrayDialogState& st = tray_dialog_state();
    if (st.current_tray.empty()) {
        tray_label->Caption.clear();
        return;
    }
    Canvas& c = tray_picture->Canvas;
    c.Brush.Color = clAqua;
    c.FillRect({0, 0, picture_width_, picture_height_});
    tray_label->Caption = st.current_tray + ":" + core::get_tray_type(st.current_tray);
    if (too_many_)
        tray_label->Caption += " - " + std::to_string(num_vials(st.current_tray)) + " vials, more than the " +
                               std::to_string(grid_limit) + " this dialog can show";
    if (!st.input.empty()) {
        // The first entry of each number counts.
        std::unordered_map<int, int> types;
        // emplace does not replace an existing key, so when a vial number is listed twice the
        // first type given is the one shown.
        for (const TrayVial& v : st.input) types.emplace(v.number, v.type);
        for (int a = 0; a < shown_columns_; ++a)
            for (int b = 0; b < shown_rows_; ++b) {
                const auto it = types.find(grid_.vial_number(a, b));
                cells_[cell(a, b)] = it == types.end() ? -1 : it->second;
            }
    }
    for (int a = 0; a < shown_columns_; ++a)
        for (int b = 0; b < shown_rows_; ++b) draw_vial(a, b);
}

void Ttray_form::set_all(int value) {
    std::fill(cells_.begin(), cells_.end(), value);
    show_tray();
}

void Ttray_form::tray_pictureMouseDown(int x, int y) {
    // The press point, kept within the picture, is both ends of the band; nothing is drawn until
    // the mouse moves.
    band_x_ = band_end_x_ = std::clamp(x, 0, picture_width_);
    band_y_ = band_end_y_ = std::clamp(y, 0, picture_height_);
    dragging_ = true;
    band_shown_ = false;
}

// The inverting pen makes a second drawing of the same rectangle restore the pixels beneath, which
// is how the band is erased; pen and brush are saved and put back so vial drawing is unaffected.
void Ttray_form::invert_band() {
    Canvas& c = tray_picture->Canvas;
    const Pen pen = c.Pen;
    const Brush brush = c.Brush;
    c.Pen.Mode = PenMode::invert;
    c.Pen.Color = clBlack;
    c.Pen.Width = 1;
    c.Brush.Style = BrushStyle::clear;
    c.Rectangle(std::min(band_x_, band_end_x_), std::min(band_y_, band_end_y_),
                std::max(band_x_, band_end_x_), std::max(band_y_, band_end_y_));
    c.Pen = pen;
    c.Brush = brush;
}

void Ttray_form::tray_pictureMouseMove(int x, int y) {
    mouse_x_ = x;
    mouse_y_ = y;
    // The old band is erased before the new one is drawn, so only one band is ever on screen.
    if (dragging_) {
        if (band_shown_) invert_band();
        band_end_x_ = std::clamp(x, 0, picture_width_);
        band_end_y_ = std::clamp(y, 0, picture_height_);
        invert_band();
        band_shown_ = true;
    }
    const auto [a, b] = vial_at(x, y);
    // The hint shows the number of the vial under the pointer and is empty between vials.
    tray_picture->Hint = a < 0 ? std::string() : std::to_string(grid_.vial_number(a, b));
}

void Ttray_form::tray_pictureMouseUp(int x, int y) {
    if (band_shown_) invert_band();
    dragging_ = band_shown_ = false;
    x = std::clamp(x, 0, picture_width_);
    y = std::clamp(y, 0, picture_height_);
    const int left = std::min(x, band_x_), right = std::max(x, band_x_);
    const int top = std::min(y, band_y_), bottom = std::max(y, band_y_);
    const int type = tray_dialog_state().current_type;
    // A release less than half a radius from the press in both directions counts as a click: with
    // radius 12, movements under 6 px toggle the vial under the press point, unmarked to the
    // current type, marked to unmarked. A press between vials does nothing.
    if (right - left < radius_ / 2 && bottom - top < radius_ / 2) {
        const auto [a, b] = vial_at(band_x_, band_y_);
        if (a < 0) return;
        int& state = cells_[cell(a, b)];
        state = state < 0 ? type : -1;
        draw_vial(a, b);
        return;
    }
    // A band marks each vial whose centre lies inside it with the current type; it never unmarks.
    for (int a = 0; a < shown_columns_; ++a)
        for (int b = 0; b < shown_rows_; ++b) {
            const auto [cx, cy] = vial_centre(a, b);
            if (cx >= left && cx <= right && cy >= top && cy <= bottom) {
                cells_[cell(a, b)] = type;
                draw_vial(a, b);
            }
        }
}

void Ttray_form::add_vials_buttonClick() {
    // Empty boxes keep these defaults, so with all three empty every vial up to 1000000 is marked;
    // the first box that fails to parse shows its message and nothing is marked.
    std::int64_t from = 1, to = 1000000, step = 1;
    struct Box {
        Edit* edit;
        std::int64_t* value;
        const char* message;
    };
    for (const Box& box :
         {Box{from_box, &from, "From vial is invalid: "}, Box{to_box, &to, "To vial is invalid: "},
          Box{increment_box, &step, "Increment is invalid :"}}) {
        if (box.edit->Text.empty()) continue;
        if (!read_range_number(box.edit->Text, *box.value)) {
            putils::info_box(box.message + box.edit->Text);
            return;
        }
    }
    // A step of zero or below is taken as 1, which also keeps the modulo from dividing by zero.
    if (step <= 0) step = 1;
    const int type = tray_dialog_state().current_type;
    for (int a = 0; a < shown_columns_; ++a)
        for (int b = 0; b < shown_rows_; ++b) {
            const std::int64_t n = grid_.vial_number(a, b);
            // Marks each vial from the first number on, every step-th: from 3 to 11 step 4 marks
            // 3, 7 and 11.
            if (n >= from && n <= to && (n - from) % step == 0) {
                cells_[cell(a, b)] = type;
                draw_vial(a, b);
            }
        }
}

void Ttray_form::store_selection() {
    std::vector<TrayVial>& result = tray_dialog_state().result;
    result.clear();
    for (int a = 0; a < shown_columns_; ++a)
        for (int b = 0; b < shown_rows_; ++b)
            if (const int type = vial_state(a, b); type >= 0)
                result.push_back({grid_.vial_number(a, b), type});
    // Cells are walked in drawn order, which is not numbering order for turned or mirrored trays,
    // so the result is sorted by vial number.
    std::sort(result.begin(), result.end(),
              [](const TrayVial& x, const TrayVial& y) { return x.number < y.number; });
    uilib::on_vial_selection_stored();
    // The grid is cleared and redrawn after storing, so in insert mode the next selection starts
    // empty.
    clear_grid();
    show_tray();
}

void Ttray_form::add_buttonClick() {
    TrayDialogState& st = tray_dialog_state();
    if (selected_count() == 0) {
        st.cancelled = true;
        putils::info_box("No vials are selected!");
    } else {
        st.cancelled = false;
        store_selection();
    }
    // In insert mode the dialog stays open for further selections; otherwise it closes after Add,
    // with or without a selection.
    if (!putils::session().tray_insert_mode) Close();
}

// Leaves cancelled as it is, so pick_vials reports a stored selection only after Add or when Add
// has set the flag to false.
void Ttray_form::insert_buttonClick() {
    if (selected_count() == 0)
        putils::info_box("No vials are selected!");
    else
        store_selection();
}

void Ttray_form::default_sheetLeaveCell(std::int32_t row, std::int32_t col, std::int32_t new_row,
                                        std::int32_t new_col) {
    // Works only in insert mode, and only when the new cell's row and column are both above 0.
    if (!putils::session().tray_insert_mode || new_row <= 0 || new_col <= 0) return;
    TGridSheet& sheet = *default_sheet;
    // The sheet works on the cell chosen by the column and row properties, so these pairs must be
    // set before each colour: the cell left becomes white, the new one aqua.
    sheet.set_property(TGridSheet::col_id, col);
    sheet.set_property(TGridSheet::row_id, row);
    sheet.set_property(TGridSheet::back_color_id, static_cast<std::int32_t>(clWhite));
    sheet.set_property(TGridSheet::col_id, new_col);
    sheet.set_property(TGridSheet::row_id, new_row);
    sheet.set_property(TGridSheet::back_color_id, static_cast<std::int32_t>(clAqua));
    sheet.set_property(1, 0);
}

void Ttray_form::default_sheetChange(std::int32_t row, std::int32_t col) {
    if (!putils::session().tray_insert_mode) return;
    TGridSheet& sheet = *default_sheet;
    sheet.set_property(TGridSheet::col_id, col);
    sheet.set_property(TGridSheet::row_id, row);
    // A cell of type 8 reading "None" is emptied.
    if (sheet.number(TGridSheet::cell_type_id) == 8 && sheet.text(TGridSheet::text_id) == "None")
        sheet.set_property(TGridSheet::text_id, std::string());
}

void Ttray_form::default_sheetMouseDown() {
    if (!putils::session().tray_insert_mode) return;
    // The template file names are listed through the hidden list box, then joined with a tab after
    // each, the last one included, and given as the choice list of cell (1, 1).
    putils::fill_list_with_files(template_file_path("*"), *method_helper);
    std::string list;
    for (const std::string& name : method_helper->Items.strings()) list += name + "\t";
    TGridSheet& sheet = *default_sheet;
    sheet.set_property(TGridSheet::col_id, 1);
    sheet.set_property(TGridSheet::row_id, 1);
    sheet.set_property(TGridSheet::combo_list_id, list);
}

// popup_tray_ keeps the tray for the click that follows. A tray type is offered when its group is
// empty or when its group's first letter occurs in the tray's group: for a tray group "AB", a type
// of group "B" is offered and one of group "C" is not.
void Ttray_form::open_tray_type_popup(std::string_view tray, int x, int y) {
    popup_tray_ = std::string(tray);
    const std::string group = core::get_text_attribute(tray, "TrayTypeGroup");
    const core::Tconfig_model& model = core::config_model();
    int used = 0;
    for (int i = 0; i < model.object_count && used < popup_items; ++i) {
        if (!putils::same_text(object_class_name(i), "TRAY_TYPE")) continue;
        const std::string name = model.objects[i].name.str();
        const std::string own = core::get_text_attribute(name, "TrayTypeGroup");
        if (!own.empty() && group.find(own[0]) == std::string::npos) continue;
        MenuItem* item = tray_type_popup->item(used++);
        item->Caption = name;
        item->Visible = true;
    }
    // Items left over from a longer earlier list are hidden.
    for (int i = used; i < popup_items; ++i) tray_type_popup->item(i)->Visible = false;
    tray_type_popup->popup(tray_holder_picture, x, y);
}

void Ttray_form::tray_type_popupClick(MenuItem& item) {
    const std::string type = item.Caption;
    // The configuration is changed first; a negative result stops before the driver is asked.
    if (core::set_tray_type(popup_tray_, type) < 0) return;
    // The instrument keeps its own type: when Zorrun refused it (the bridge said why), the
    // dialog does not show the tray as changed.
    if (platform::com::failed(driver_set_tray_type(popup_tray_, type))) return;
    // On success the tray is chosen again and laid out anew, since the new type may have another
    // vial count and shape.
    select_tray(popup_tray_);
    putils::select_combo_item(*trays_from_holder_box, popup_tray_);
    layout_tray();
    show_tray();
}

namespace {

// A tray of the holder with the rectangle it takes on its level (z), in the holder's units.
struct PlacedTray {
    // x0, y0 are the tray's offsets and x1, y1 its far corner, from the type's extents as in
    // layout_tray.
    std::string name;
    double x0, y0, z, x1, y1;
};

// The trays standing on the holder, ordered by level (z), then by y and x on each level.
std::vector<PlacedTray> trays_of_holder(const std::string& holder) {
    std::vector<PlacedTray> trays;
    for (int k = 0; k < tray_count(); ++k) {
        const std::string tray = nth_tray_name(k);
        if (!tray_on_holder(tray, holder)) continue;
        const std::string type = core::get_tray_type(tray);
        PlacedTray p{tray,
                     core::get_number_attribute(tray, "Offset x"),
                     core::get_number_attribute(tray, "Offset y"),
                     core::get_number_attribute(tray, "Path Offset z"),
                     0,
                     0};
        p.x1 = p.x0 + std::abs(core::get_number_attribute(type, "Row Length X") +
                               core::get_number_attribute(type, "Col Length X"));
        p.y1 = p.y0 + std::abs(core::get_number_attribute(type, "Row Length Y") +
                               core::get_number_attribute(type, "Col Length Y"));
        trays.push_back(p);
    }
    std::stable_sort(trays.begin(), trays.end(), [](const PlacedTray& a, const PlacedTray& b) {
        if (a.z != b.z) return a.z < b.z;
        if (a.y0 != b.y0) return a.y0 < b.y0;
        return a.x0 < b.x0;
    });
    return trays;
}

}  // namespace

// Draws the holder in a slanted view: each distinct level as a parallelogram band, top to bottom,
// and its trays as parallelograms within it, scaled from holder units. Each drawn tray is recorded
// for tray_at_holder_point. clear is false when painting, where the background is not refilled.
void Ttray_form::draw_holder(bool clear) {
    Canvas& c = tray_holder_picture->Canvas;
    const int width = tray_holder_picture->Width;
    const int height = tray_holder_picture->Height;
    c.Pen.Color = clBtnFace;
    if (clear) {
        c.Brush.Color = clBtnFace;
        c.FillRect({0, 0, width, height});
    }
    drawn_trays_.clear();
    // The width less a 3 px margin on each side.
    const double usable = width - 6;
    const std::vector<PlacedTray> trays = trays_of_holder(putils::combo_text(*tray_holder_box));
    if (trays.empty()) return;
    double min_x = trays[0].x0, min_y = trays[0].y0, max_x = trays[0].x1, max_y = trays[0].y1;
    std::vector<double> levels;
    for (const PlacedTray& p : trays) {
        min_x = std::min(min_x, p.x0);
        min_y = std::min(min_y, p.y0);
        max_x = std::max(max_x, p.x1);
        max_y = std::max(max_y, p.y1);
        // The trays are sorted by level, so equal levels sit together and each distinct level is
        // added once, in rising order.
        if (levels.empty() || levels.back() != p.z) levels.push_back(p.z);
    }
    // Fits all levels with 3 px gaps, but no band is taller than a fifth of the picture: height
    // 150 with 2 levels gives min(70.5, 30) = 30.
    const double band = std::min((height - 3.0) / static_cast<double>(levels.size()) - 3.0, height / 5.0);
    if (band <= 0) return;
    // The scales map the extents of all trays, on any level, onto the band less its margins; a
    // zero extent uses the pixel count as its scale.
    const double scale_x = max_x > min_x ? (usable - 6) / (max_x - min_x) : usable - 6;
    const double scale_y = max_y > min_y ? (band - 6) / (max_y - min_y) : band - 6;
    // The top edge of each band is shifted right by a fifth of the width, which gives the slant.
    const double slant = usable / 5;
    const std::string& current = tray_dialog_state().current_tray;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const double top = (band + 3) * static_cast<double>(k) + 3;
        const double left = 3;
        // Horizontal offset at height y: the full slant at the band's top, 0 at its bottom.
        auto shift = [&](double y) { return slant * (top + band - y) / band; };
        auto corner = [](double x, double y) {
            return Point{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
        };
        c.Brush.Color = clWhite;
        c.Pen.Color = clBlack;
        c.Polygon({corner(left + slant, top), corner(left + usable, top),
                   corner(left + usable - slant, top + band), corner(left, top + band)});
        std::vector<const PlacedTray*> level;
        for (const PlacedTray& p : trays)
            if (p.z == levels[k]) level.push_back(&p);
        bool overlap = false;
        for (std::size_t i = 0; i < level.size(); ++i)
            for (std::size_t j = i + 1; j < level.size(); ++j)
                overlap = overlap || (level[i]->x0 < level[j]->x1 && level[j]->x0 < level[i]->x1 &&
                                      level[i]->y0 < level[j]->y1 && level[j]->y0 < level[i]->y1);
        for (std::size_t i = 0; i < level.size(); ++i) {
            const PlacedTray& p = *level[i];
            DrawnTray d{p.name, 0, 0, 0, 0, slant, top, band};
            // When trays on a level overlap, each gets an equal strip of the band instead, so
            // every tray stays visible and can be clicked.
            if (overlap) {
                const double strip = (band - 6) / static_cast<double>(level.size());
                d.top = top + 3 + strip * static_cast<double>(i);
                d.bottom = d.top + strip;
                d.left = left + 3;
                d.right = left + usable - slant - 3;
            } else {
                d.top = top + 3 + (p.y0 - min_y) * scale_y;
                d.bottom = top + 3 + (p.y1 - min_y) * scale_y;
                // x is scaled by (usable-slant)/usable so a tray at the right edge, plus its
                // slant, stays inside the band.
                d.left = left + 3 + (p.x0 - min_x) * scale_x * (usable - slant) / usable;
                d.right = left + 3 + (p.x1 - min_x) * scale_x * (usable - slant) / usable;
            }
            c.Brush.Color = putils::same_text(p.name, current) ? clAqua : 0xC0C060;
            c.Pen.Color = clBlack;
            c.Polygon({corner(d.left + shift(d.top), d.top), corner(d.right + shift(d.top), d.top),
                       corner(d.right + shift(d.bottom), d.bottom),
                       corner(d.left + shift(d.bottom), d.bottom)});
            const std::string label = p.name + ":" + core::get_tray_type(p.name);
            const double mid = (d.top + d.bottom) / 2;
            c.TextOut(static_cast<int>((d.left + d.right) / 2 + shift(mid) - c.TextWidth(label) / 2.0),
                      static_cast<int>(mid - c.TextHeight(label) / 2.0), label);
            drawn_trays_.push_back(d);
        }
    }
}

// Undoes the slant at height y and compares the unslanted x with the tray's edges; the first tray
// drawn that holds the point wins, and a miss gives an empty name.
std::string Ttray_form::tray_at_holder_point(int x, int y) const {
    for (const DrawnTray& d : drawn_trays_) {
        if (y < d.top || y > d.bottom) continue;
        const double back = x - d.slant * (d.band_top + d.band_height - y) / d.band_height;
        if (back >= d.left && back <= d.right) return d.name;
    }
    return {};
}

// Any button chooses the tray under the pointer and redraws the holder; the left button also lays
// out the tray, the right one opens the tray-type menu there.
void Ttray_form::tray_holder_pictureMouseUp(MouseButton button, int x, int y) {
    const std::string tray = tray_at_holder_point(x, y);
    if (tray.empty()) return;
    select_tray(tray);
    putils::select_combo_item(*trays_from_holder_box, tray);
    draw_holder(false);
    if (button == MouseButton::left) {
        layout_tray();
        show_tray();
    } else if (button == MouseButton::right) {
        open_tray_type_popup(tray, x, y);
    }
}

// The input vials are shown marked on the requested tray. cancelled starts true so any way of
// closing other than Add counts as cancelled. The form lives only within the braces, so its
// destructor has put the hint handler back before the result is reported; the chosen vials are in
// tray_dialog_state().result.
bool pick_vials(platform::window::Handle parent, std::string_view requested, std::vector<TrayVial> input) {
    TrayDialogState& st = tray_dialog_state();
    st.input = std::move(input);
    putils::session().requested_tray = std::string(requested);
    st.cancelled = true;
    st.result.clear();
    {
        auto form = platform::forms::make_form<Ttray_form>(parent);
        form->ShowModal();
    }
    return !st.cancelled;
}

}  // namespace zorsetup
