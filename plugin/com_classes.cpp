/*
 * Serves the host's calls on two plugin objects: TTSetup for the method editor, its document,
 * printing and the vial and tray queries, and TTConfig for the configuration dialog. Each
 * host-facing method runs its body through guarded, so an exception becomes a log line and that
 * method's failure value, and all but CompPreTranslate call ensure_forms before touching the
 * shared forms. Shared state lives in state(): the editors CreateVisual makes, the utility form's
 * images and menu, and the last texts handed out. New, Open and Save refuse with E_UNEXPECTED
 * until editor() finds an editor, so CreateVisual has to come first.
 */
#include "plugin/com_classes.h"

#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "platform/print/device_context.h"
#include "platform/window/window.h"
#include "plugin/config_form.h"
#include "plugin/dialog_keys.h"
#include "plugin/editing.h"
#include "plugin/host_document.h"
#include "plugin/injection_volume.h"
#include "plugin/library_state.h"
#include "plugin/method_editor.h"
#include "plugin/tray_form.h"
#include "plugin/util_form.h"
#include "plugin/vial_arithmetic.h"

namespace zorsetup {

namespace com = platform::com;
namespace window = platform::window;

namespace {

// Each UTF-16 unit becomes its low byte (0x0041 gives 'A'), up to the first zero unit; a null
// pointer gives an empty string.
std::string wide_to_string(const char16_t* text) {
    std::string out;
    if (!text) return out;
    for (; *text; ++text) out.push_back(static_cast<char>(*text & 0xFF));
    return out;
}

// An [out] string: what it holds on entry is not the host's to give (COM lets it be unset),
// so it is overwritten, never freed.
void set_bstr_out(BSTR* out, std::string_view text) {
    // A null pointer is skipped; the methods in this file check their outputs before they call
    // this.
    if (!out) return;
    *out = com::bstr_from_text(text);
    // Each call replaces what the previous one left there.
    state().last_text = com::utf16_from_cp1252(text);
}

// An [in, out] string: the host's string is freed before the new one takes its place.
void set_bstr_in_out(BSTR* in_out, std::string_view text) {
    if (!in_out) return;
    // Freeing first matters: set_bstr_out overwrites the pointer, after which the host's old
    // string could no longer be released.
    com::sys_free_string(*in_out);
    set_bstr_out(in_out, text);
}

// A refusal and its reason, in the log, for the host's author.
HRESULT refuse(std::string_view method, HRESULT result, std::string_view reason) {
    // The log line is the method, " - " and the reason; the result passes through unchanged, so a
    // body can write return refuse(...).
    log_setup(std::string(method) + " - " + std::string(reason));
    return result;
}

// A count the host takes as a 32-bit integer.
constexpr HRESULT result_overflow = com::make_hresult(0x8002000Au);

// The pointer's address cut to its low 32 bits, as a decimal number; a null pointer gives "0".
std::string raw_value(const void* p) {
    return std::to_string(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)));
}

// Returns body's result; any exception is caught, logged with the method name (and what() for a
// std::exception) and turned into failure. The return type is failure's, so body's result must
// convert to it: ExecuteCommand and Print pass 0 and return 0.
template <class F>
auto guarded(std::string_view method, auto failure, F&& body) -> decltype(failure) {
    try {
        return body();
    } catch (const std::exception& e) {
        log_setup("exception in " + std::string(method) + ": " + e.what());
    } catch (...) {
        log_setup("exception in " + std::string(method));
    }
    return failure;
}

// The host's list of vials: every element from the lower bound; a type the host did not give
// counts as 0.
std::vector<TrayVial> host_vial_list(SAFEARRAY* positions, SAFEARRAY* types) {
    std::vector<TrayVial> input;
    // Without positions there is nothing to read: an empty list.
    if (!positions) return input;
    // These defaults describe empty arrays: with low 0 and high -1 the loop runs no times, and
    // type_high -1 lets no type be read.
    std::int32_t low = 0, high = -1, type_low = 0, type_high = -1;
    com::safe_array_get_lbound(positions, 1, &low);
    com::safe_array_get_ubound(positions, 1, &high);
    if (types) {
        com::safe_array_get_lbound(types, 1, &type_low);
        com::safe_array_get_ubound(types, 1, &type_high);
    }
    for (std::int32_t i = low; i <= high; ++i) {
        com::Bstr text;
        com::safe_array_get_element(positions, &i, text.put());
        std::int32_t type = 0;
        // Types are walked in step with positions, each from its own lower bound: positions 1..3
        // with types 0..1 pair position 1 with type 0 and 2 with 1, and position 3 keeps type 0
        // since k = 2 is past type_high.
        const std::int32_t k = type_low + (i - low);
        if (types && k <= type_high) com::safe_array_get_element(types, &k, &type);
        // Only the first 32 UTF-16 units of a position are converted to Windows-1252 and read by
        // vial_position.
        std::u16string units(com::bstr_view(text.get()).substr(0, 32));
        input.push_back({vial_position(com::cp1252_from_utf16(units)), type});
    }
    return input;
}

}  // namespace

// ---- TTSetup ---------------------------------------------------------------------------------

TTSetup::TTSetup() {
    // Each object counts itself in live_objects for its lifetime; the destructor takes it off
    // again.
    ++live_objects;
}
TTSetup::~TTSetup() {
    --live_objects;
}

HostHandle TTSetup::CreateVisual(HostHandle parent) {
    return guarded("createvisual", HostHandle{0}, [&] {
        log_setup("createvisual");
        ensure_forms();
        drop_destroyed_editors();
        // A parent handle that is not a window is passed as 0.
        auto made = make_editor(window::is_window(parent) ? parent : 0);
        made->Show();
        made->init_editor();
        // The handle is read before the move below, after which made no longer holds the editor;
        // state().editors holds it from then on.
        const HostHandle handle = made->handle();
        state().editors.push_back(std::move(made));
        return handle;
    });
}

HostHandle TTSetup::GetButtonImage() {
    log_setup("getbuttonimage");
    return guarded("getbuttonimage", HostHandle{0}, [] {
        ensure_forms();
        return HostHandle{state().util_form->ImageList1->handle()};
    });
}

HostHandle TTSetup::GetInPlaceMenu() {
    log_setup("getinplacemenu");
    return guarded("getinplacemenu", HostHandle{0}, [] {
        ensure_forms();
        state().util_form->set_command_ids();
        return HostHandle{state().util_form->PopupMenu1->handle()};
    });
}

// The argument is not used. The text is held in state().menu_text, so the pointer handed back
// stays valid after the call, until menu_text is next assigned.
const char16_t* TTSetup::GetMenuString(std::int32_t) {
    log_setup("getmenustring");
    return guarded("getmenustring", static_cast<const char16_t*>(u""), [] {
        ensure_forms();
        state().menu_text = u"ZOR";
        return static_cast<const char16_t*>(state().menu_text.c_str());
    });
}

// 0 whatever the argument, and 0 also when something throws.
std::int32_t TTSetup::GetMenuFlags(std::int32_t) {
    log_setup("getmenuflags");
    return guarded("getmenuflags", std::int32_t{0}, [] {
        ensure_forms();
        return std::int32_t{0};
    });
}

void TTSetup::ExecuteCommand(std::int32_t id) {
    log_setup("executecommand");
    // ExecuteCommand returns nothing, so 0 serves as both guarded's failure value and the body's
    // result; an exception is only logged.
    guarded("executecommand", 0, [id] {
        ensure_forms();
        execute_menu_command(id);
        return 0;
    });
}

HRESULT TTSetup::New() {
    log_setup("new");
    return guarded("new", com::E_FAIL, [] {
        ensure_forms();
        Tmethod_editor* e = editor();
        // Without an editor nothing is touched and the host gets E_UNEXPECTED.
        if (!e) return refuse("new", com::E_UNEXPECTED, "no editor (CreateVisual first)");
        new_method_document(*e);
        return com::S_OK;
    });
}

HRESULT TTSetup::Open(IUnknown* storage) {
    log_setup("open");
    // with_document checks for an editor and an IStorage before open_method_document runs; Save
    // below works the same way with save_method_document.
    return guarded("open", com::E_FAIL,
                   [storage] { return with_document("open", storage, open_method_document); });
}

HRESULT TTSetup::Save(IUnknown* storage) {
    log_setup("save");
    return guarded("save", com::E_FAIL,
                   [storage] { return with_document("save", storage, save_method_document); });
}

std::int32_t TTSetup::IsModified() {
    log_setup("ismodified");
    return guarded("ismodified", std::int32_t{0}, [] {
        ensure_forms();
        Tmethod_editor* e = editor();
        // 1 only when an editor exists and reports its method modified; 0 otherwise, and also when
        // something throws.
        return std::int32_t{e && e->is_method_modified() ? 1 : 0};
    });
}

std::int32_t TTSetup::CanBeSaved() {
    log_setup("canbesaved");
    return guarded("canbesaved", std::int32_t{0}, [] {
        ensure_forms();
        // 1 unless ensure_forms throws, when guarded gives 0.
        return std::int32_t{1};
    });
}

// Runs without a log line or ensure_forms; a null message or no editor gives 0, otherwise
// dialog_message's answer is returned.
std::int32_t TTSetup::CompPreTranslate(const HostMessage* msg) {
    return guarded("comppretranslate", std::int32_t{0}, [msg] {
        Tmethod_editor* e = editor();
        if (!msg || !e) return std::int32_t{0};
        return dialog_message(*e, *msg);
    });
}

void TTSetup::Print(HostHandle dc, const HostRect* rect, std::int32_t page) {
    log_setup("print");
    guarded("print", 0, [&] {
        ensure_forms();
        Tmethod_editor* e = editor();
        platform::print::DeviceContext* context = platform::print::find_device_context(dc);
        // Nothing is printed, and nothing reported, when there is no editor, no DeviceContext is
        // found for dc, or rect is null.
        if (e && context && rect)
            e->print_page(*context, {rect->left, rect->top, rect->right, rect->bottom}, page);
        return 0;
    });
}

std::int32_t TTSetup::PageCount() {
    log_setup("pagecount");
    return guarded("pagecount", std::int32_t{0}, [] {
        ensure_forms();
        Tmethod_editor* e = editor();
        // 0 pages without an editor.
        return std::int32_t{e ? e->page_count() : 0};
    });
}

std::int32_t TTSetup::CanBePrinted() {
    log_setup("canbeprinted");
    return guarded("canbeprinted", std::int32_t{0}, [] {
        ensure_forms();
        // 1 unless ensure_forms throws.
        return std::int32_t{1};
    });
}

HRESULT TTSetup::ValidateVial(const char16_t* vial, const char16_t* tray_name, std::int32_t acquisition) {
    return guarded("validatevial", com::E_FAIL, [&] {
        ensure_forms();
        const std::string text = wide_to_string(vial);
        // Tray and position both come from the vial text; tray_name is only logged, never used in
        // the check.
        const std::string tray = vial_tray_part(text);
        const std::int64_t n = vial_position(text);
        std::string second;
        // check_vial fills second, which is only written to the log; result is what the host gets.
        const HRESULT result = check_vial(tray, n, acquisition, second);
        log_setup("validatevial - (Vial := " + raw_value(vial) + "[" + text + "] *** TrayName := " +
                  raw_value(tray_name) + "[" + tray + "]" + " *** tray_from_tray_and_vial := " + second +
                  " *** vial_from_tray_and_vial := " + std::to_string(n) + " *** Acquisition := " +
                  std::to_string(acquisition) + " *** Result := " + std::to_string(result));
        return result;
    });
}

HRESULT TTSetup::GetNextVial(BSTR* next, const char16_t* current, const char16_t* tray_name) {
    return guarded("getnextvial", com::E_FAIL, [&] {
        ensure_forms();
        // E_POINTER for a null next, result_unknown_tray for a name that is not a tray; only past
        // both is next_vial asked and *next set.
        if (!next) return refuse("getnextvial", com::E_POINTER, "NextVial is no pointer");
        const std::string cur = wide_to_string(current);
        const std::string tray = wide_to_string(tray_name);
        if (!is_tray(tray)) return refuse("getnextvial", result_unknown_tray, "no tray " + tray);
        const std::string out = next_vial(cur, tray);
        set_bstr_out(next, out);
        log_setup("getnextvial - (CurrentVial := " + raw_value(current) + "(" + cur + ") *** TrayName := " +
                  raw_value(tray_name) + "(" + tray + ") *** NextVial := " + out + "(" + tray + ")");
        return com::S_OK;
    });
}

HRESULT TTSetup::GetTrayInformation(SAFEARRAY** names, SAFEARRAY** sizes, std::int16_t* default_tray) {
    log_setup("gettrayinformation");
    return guarded("gettrayinformation", com::E_FAIL, [&] {
        ensure_forms();
        if (!names || !sizes || !default_tray)
            return refuse("gettrayinformation", com::E_POINTER, "an output is no pointer");
        const int count = tray_count();
        // No trays is refused with result_no rather than answered with empty arrays.
        if (count == 0) return refuse("gettrayinformation", result_no, "the configuration has no trays");
        // The sizes travel in 16 bits: a larger tray is refused by name, not wrapped round.
        for (int i = 0; i < count; ++i)
            if (const std::int64_t vials = num_vials(nth_tray_name(i)); vials > 0xFFFF)
                return refuse("gettrayinformation", result_overflow,
                              nth_tray_name(i) + " has " + std::to_string(vials) + " vials, more than 65535");
        // The arrays are made only after every tray passed the size check, so a refusal leaves all
        // three outputs untouched.
        SAFEARRAY* n = com::safe_array_create_vector(com::VT_BSTR, 0, static_cast<std::uint32_t>(count));
        SAFEARRAY* s = com::safe_array_create_vector(com::VT_UI2, 0, static_cast<std::uint32_t>(count));
        // If either vector was not made, both are released and no output is written.
        if (!n || !s) {
            com::safe_array_destroy(n);
            com::safe_array_destroy(s);
            return com::E_OUTOFMEMORY;
        }
        for (std::int32_t i = 0; i < count; ++i) {
            const std::string tray = nth_tray_name(i);
            com::Bstr b(tray);
            com::safe_array_put_element(n, &i, b.get());
            const auto vials = static_cast<std::uint16_t>(num_vials(tray));  // checked above
            com::safe_array_put_element(s, &i, &vials);
        }
        *names = n;
        *sizes = s;
        *default_tray = 0;
        // The default tray index is always the first tray, 0.
        return com::S_OK;
    });
}

HRESULT TTSetup::HasTrayDialog() {
    log_setup("hastraydialog");
    return guarded("hastraydialog", com::E_FAIL, [] {
        ensure_forms();
        // S_OK unless ensure_forms throws.
        return com::S_OK;
    });
}

HRESULT TTSetup::VisualizeList(HostHandle parent, std::int32_t, SAFEARRAY** positions, SAFEARRAY** types,
                               BSTR* tray_name) {
    log_setup("visualizelist");
    return guarded("visualizelist", com::E_FAIL, [&] {
        ensure_forms();
        if (!positions || !types || !tray_name)
            return refuse("visualizelist", com::E_POINTER, "an argument is no pointer");
        // An empty tray name is let through to pick_vials as it is; a non-empty one must name a
        // tray.
        const std::string requested = com::text_from_bstr(*tray_name);
        if (!requested.empty() && !is_tray(requested))
            return refuse("visualizelist", result_no, "no tray " + requested);
        // When pick_vials returns false, result_no goes back with the host's arrays and tray name
        // as they were.
        if (!pick_vials(window::is_window(parent) ? parent : 0, requested,
                        host_vial_list(*positions, *types)))
            return result_no;
        const TrayDialogState& st = tray_dialog_state();
        const auto count = static_cast<std::uint32_t>(st.result.size());
        SAFEARRAY* p = com::safe_array_create_vector(com::VT_BSTR, 0, count);
        SAFEARRAY* t = com::safe_array_create_vector(com::VT_I4, 0, count);
        if (!p || !t) {
            com::safe_array_destroy(p);
            com::safe_array_destroy(t);
            return com::E_OUTOFMEMORY;
        }
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i) {
            // Each position is written as current_tray, ':' and the number: tray "A" with number 7
            // gives "A:7"; its type goes at the same index.
            com::Bstr text(st.current_tray + ":" +
                           std::to_string(st.result[static_cast<std::size_t>(i)].number));
            com::safe_array_put_element(p, &i, text.get());
            const std::int32_t type = st.result[static_cast<std::size_t>(i)].type;
            com::safe_array_put_element(t, &i, &type);
        }
        // The host's arrays are destroyed only after both new ones exist, so an out-of-memory
        // return leaves them intact.
        com::safe_array_destroy(*positions);
        com::safe_array_destroy(*types);
        *positions = p;
        *types = t;
        // The tray name is in/out, so the host's string is freed before the dialog's current tray
        // replaces it.
        set_bstr_in_out(tray_name, st.current_tray);
        return com::S_OK;
    });
}

HRESULT TTSetup::ProvideInjectionVolumeLimits(double* lower, double* higher, std::int16_t* precision,
                                              double* deflt) {
    log_setup("provideinjectionvolumelimits");
    return guarded("provideinjectionvolumelimits", com::E_FAIL, [&] {
        ensure_forms();
        if (!lower || !higher || !precision || !deflt)
            return refuse("provideinjectionvolumelimits", com::E_POINTER, "an output is no pointer");
        HRESULT result = result_no;
        // Without limits the outputs are left unwritten and result_no is returned.
        if (const auto limits = injection_volume_limits()) {
            *lower = limits->lower;
            *higher = limits->higher;
            *precision = limits->precision;
            *deflt = limits->preset;
            result = com::S_OK;
        }
        // Logged on both outcomes.
        log_setup("provideinjectionvolumelimits done");
        return result;
    });
}

HRESULT TTSetup::GetInjectionVolumeFromMethod(IUnknown*, const double* volume) {
    return guarded("getinjvolumefrommethod", com::E_FAIL, [&] {
        ensure_forms();
        char value[64] = "nil";
        // A null volume is logged as "nil", otherwise in %g form, so 2.5 is logged as 2.5.
        if (volume) std::snprintf(value, sizeof value, "%g", *volume);
        log_setup(std::string("getinjvolumefrommethod - (Volume := ") + value + ")");
        // The storage argument is unused; result_no is returned unless something throws.
        return result_no;
    });
}

HRESULT TTSetup::GetTrayInformation2(BSTR* tray_name, BSTR vial_pos, std::int32_t* x, std::int32_t* y,
                                     std::int32_t* shape) {
    log_setup("gettrayinformation2");
    return guarded("gettrayinformation2", com::E_FAIL, [&] {
        ensure_forms();
        if (!tray_name || !x || !y || !shape)
            return refuse("gettrayinformation2", com::E_POINTER, "an output is no pointer");
        std::string tray;
        int n = 0;
        const std::string position = com::text_from_bstr(vial_pos);
        // A non-zero answer means the position is not a vial; the outputs are then zeroed and the
        // name set empty before the refusal.
        if (vial_out_of_range(position, tray, n) != 0) {
            *x = *y = *shape = 0;
            set_bstr_out(tray_name, "");
            return refuse("gettrayinformation2", result_unknown_tray, "no vial " + position);
        }
        // x and y receive the tray's columns and rows; shape is always 0 on success.
        tray_columns_and_rows(tray, *x, *y);
        *shape = 0;
        set_bstr_out(tray_name, tray);
        return com::S_OK;
    });
}

HRESULT TTSetup::GetNextTray(const char16_t* current, BSTR* vial_pos, BSTR* tray_name) {
    log_setup("GetNextTray");
    return guarded("GetNextTray", com::E_FAIL, [&] {
        ensure_forms();
        if (!vial_pos || !tray_name) return refuse("GetNextTray", com::E_POINTER, "an output is no pointer");
        // A null current is read as an empty name.
        const std::string next = next_tray(current ? com::cp1252_from_utf16(current) : std::string());
        set_bstr_out(tray_name, next);
        // The position is the next tray's first vial: "B" gives "B:1"; an empty next gives an
        // empty position.
        set_bstr_out(vial_pos, next.empty() ? std::string() : next + ":1");
        return com::S_OK;
    });
}

HRESULT TTSetup::ConvertVialPosition(std::int32_t to_index, BSTR* tray_name, BSTR* vial_pos,
                                     std::int32_t* tray_index, std::int32_t* vial_index) {
    log_setup("convertvialposition");
    return guarded("convertvialposition", com::E_FAIL, [&] {
        ensure_forms();
        if (!tray_name || !vial_pos || !tray_index || !vial_index)
            return refuse("convertvialposition", com::E_POINTER, "an argument is no pointer");
        // to_index picks the direction: non-zero reads the text in *vial_pos and writes tray
        // number, tray name and vial index; zero reads *tray_index and *vial_index and writes a
        // position over all trays into *vial_pos.
        if (to_index != 0) {
            std::string tray;
            int n = 0;
            const std::string position = com::text_from_bstr(*vial_pos);
            if (vial_out_of_range(position, tray, n) != 0)
                return refuse("convertvialposition", result_no, "no vial " + position);
            const std::int64_t index = transposed_vial_index(n, tray);
            // The transposed index is 64-bit; anything above INT32_MAX is refused rather than cut
            // to 32 bits.
            if (index > std::numeric_limits<std::int32_t>::max())
                return refuse(
                    "convertvialposition", result_overflow,
                    "the index of " + position + " is " + std::to_string(index) + ", beyond 32 bits");
            *tray_index = tray_number(tray);
            set_bstr_out(tray_name, tray);
            *vial_index = static_cast<std::int32_t>(index);
            return com::S_OK;
        }
        // Tray numbers run from 1 to tray_count(): with 3 trays, 0 and 4 both give
        // result_bad_position.
        if (*tray_index > 0 && *tray_index <= tray_count()) {
            // In this direction vial_pos is in/out, so the host's string is freed before the
            // decimal index over all trays replaces it.
            set_bstr_in_out(vial_pos, std::to_string(vial_index_over_trays(*tray_index, *vial_index)));
            return com::S_OK;
        }
        return refuse("convertvialposition", result_bad_position,
                      "no tray number " + std::to_string(*tray_index));
    });
}

// Not guarded itself; Open and Save call it inside guarded. Refuses with E_UNEXPECTED without an
// editor and E_NOINTERFACE when storage is null or has no IStorage; otherwise act's 32-bit result
// is returned as the HRESULT.
HRESULT TTSetup::with_document(std::string_view method, IUnknown* storage,
                               std::int32_t (*act)(Tmethod_editor&, platform::storage::IStorage&)) {
    ensure_forms();
    Tmethod_editor* e = editor();
    if (!e) return refuse(method, com::E_UNEXPECTED, "no editor (CreateVisual first)");
    // stg holds the queried interface until this method returns, after act has run.
    com::ComPtr<platform::storage::IStorage> stg;
    if (!storage || com::failed(storage->QueryInterface(platform::storage::IStorage::iid, stg.put_void())))
        return refuse(method, com::E_NOINTERFACE, "pStorage is no storage");
    return act(*e, *stg.get());
}

// ---- TTConfig --------------------------------------------------------------------------------

TTConfig::TTConfig() {
    // Counted in the same live_objects as TTSetup.
    ++live_objects;
}
TTConfig::~TTConfig() {
    --live_objects;
}

// The parent handle is not used; S_OK once launch_config_dialog returns, E_FAIL if something
// throws.
HRESULT TTConfig::LaunchConfigDialog(HostHandle) {
    return guarded("launchconfigdialog", com::E_FAIL, [] {
        ensure_forms();
        launch_config_dialog();
        return com::S_OK;
    });
}

// The same image list TTSetup::GetButtonImage hands out, but with no log line.
HostHandle TTConfig::GetButtonImage() {
    return guarded("getbuttonimage", HostHandle{0}, [] {
        ensure_forms();
        return HostHandle{state().util_form->ImageList1->handle()};
    });
}

}  // namespace zorsetup
