/*
 * Runs the zorsetup plug-in in-process and serves the host's requests on it. The constructor
 * creates the setup object through COM, takes its info and configuration interfaces from it, and
 * makes a host window; on request it also embeds the editor visual in that window. The editor
 * queries find the editor's form by window handle, then its controls by component name. Save and
 * Open wrap a compound file's method storage as a COM storage for the plug-in, and on success
 * record the file's identity on disk for changed_on_disk. The document, menu and print methods
 * call through setup_, so they need a Host whose construction succeeded.
 */
#include "tools/zorhost/host.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/forms/application.h"
#include "platform/forms/handles.h"
#include "platform/forms/list_controls.h"
#include "platform/print/device_context.h"
#include "platform/registry/registry.h"
#include "platform/storage/method_codec.h"
#include "platform/window/window.h"

namespace zorhost {

namespace com = platform::com;
namespace forms = platform::forms;
namespace stg = platform::storage;
namespace window = platform::window;

com::HRESULT register_plugin(const std::string& library_path) {
    // RTLD_NOW resolves every symbol at load, so an incomplete library fails here; RTLD_LOCAL
    // keeps its symbols out of later lookups.
    void* handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return com::CO_E_DLLNOTFOUND;
    using Fn = com::HRESULT (*)();
    auto reg = reinterpret_cast<Fn>(dlsym(handle, "DllRegisterServer"));
    // A library without DllRegisterServer yields CO_E_ERRORINDLL; either way the library is closed
    // again, since only the registration call is needed.
    const com::HRESULT hr = reg ? reg() : com::CO_E_ERRORINDLL;
    dlclose(handle);
    return hr;
}

Host::Host(bool with_editor) {
    const com::HRESULT hr =
        com::co_create_instance(zorsetup::CLSID_TZorSetup, nullptr, com::CLSCTX_INPROC_SERVER,
                                zorsetup::Izorsetup::iid, setup_.put_void());
    if (com::failed(hr)) {
        // An unregistered class gets its own message naming the store and how to register, because
        // that is the usual first-run failure.
        error_ = hr == com::REGDB_E_CLASSNOTREG
                     ? "the plug-in is not registered in the settings store " +
                           platform::registry::store_path() +
                           " (zorhost register registers it; ZOR_REGISTRY names the store)"
                     : "the plug-in could not be created: " + com::hresult_text(hr);
        return;
    }
    // Both interfaces come from the same object that was just created.
    info_ = setup_.query<zorsetup::ZorAsInfo>();
    as_config_ = setup_.query<zorsetup::AsConfig>();
    // The window procedure answers 0 to every message: the window only parents the editor visual.
    host_window_ = window::create_window(
        "TZorHost", 0,
        [](window::Handle, std::uint32_t, window::WParam, window::LParam) -> window::Result { return 0; },
        "zorhost");
    // Without the editor, editor_window_ stays 0.
    if (!with_editor) return;
    editor_window_ = setup_->CreateVisual(host_window_);
    if (!editor_window_) error_ = "the plug-in made no editor window";
}

Host::~Host() {
    close();
}

void Host::close() {
    // The plug-in's interfaces are released before the COM layer is asked to free unused
    // libraries, so no object of the library is still held then. A second close() finds the
    // handles already 0 and destroys nothing.
    info_.reset();
    as_config_.reset();
    setup_.reset();
    if (host_window_) window::destroy_window(host_window_);
    host_window_ = editor_window_ = 0;
    com::co_free_unused_libraries();
}

forms::Form* Host::editor_form() const {
    // A linear search over every form on the screen, matched by window handle.
    for (forms::Form* f : forms::forms_state().screen.forms())
        if (f->handle() == editor_window_) return f;
    return nullptr;
}

bool Host::choose_template(const std::string& name) {
    forms::Form* form = editor_form();
    if (!form) return false;
    // dynamic_cast gives null when the component is missing or is not a combo box.
    auto* box = dynamic_cast<forms::ComboBox*>(form->find_component("method_select_box"));
    if (!box) return false;
    // A negative index means the box holds no such item.
    const int index = box->Items.index_of(name);
    if (index < 0) return false;
    box->select(index);
    return true;
}

std::vector<std::string> Host::shown_method() const {
    std::vector<std::string> out;
    forms::Form* form = editor_form();
    if (!form) return out;
    auto* templ = dynamic_cast<forms::ComboBox*>(form->find_component("method_select_box"));
    auto* syringe = dynamic_cast<forms::ComboBox*>(form->find_component("syringe_box"));
    auto* steps = dynamic_cast<forms::ListBox*>(form->find_component("current_method"));
    auto text = [](forms::ComboBox* b) {
        // The result is "" when the box is missing, nothing is selected (ItemIndex -1) or the
        // index lies beyond the items.
        return b && b->ItemIndex >= 0 && b->ItemIndex < b->Items.count() ? b->Items[b->ItemIndex]
                                                                         : std::string();
    };
    // The template and syringe lines are always the first two entries, even when empty; the step
    // texts follow.
    out.push_back("template: " + text(templ));
    out.push_back("syringe: " + text(syringe));
    if (steps)
        for (const std::string& s : steps->Items) out.push_back(s);
    return out;
}

int Host::step_count() const {
    forms::Form* form = editor_form();
    auto* steps = form ? dynamic_cast<forms::ListBox*>(form->find_component("current_method")) : nullptr;
    return steps ? steps->Items.count() : 0;
}

std::int32_t Host::new_document() {
    return setup_->New();
}

namespace {

// What went wrong with the document, naming it: the storage layer's own words (the file and
// the system's reason), then the code's meaning and the code.
std::string storage_failure(const std::string& path, const stg::StgResult& result, com::HRESULT hr) {
    std::string text = result.message();
    // The path is prefixed only when the message does not already name it in quotes. For example,
    // "No space left on device" becomes "\"/m/run.zor\": No space left on device (...)".
    if (text.find("\"" + path + "\"") == std::string::npos) text = "\"" + path + "\": " + text;
    return text + " (" + stg::storage_failure_words(hr) + "; HRESULT " + com::hresult_text(hr) + ")";
}

std::string plugin_failure(const std::string& path, const char* what, std::int32_t hr) {
    // result_no means the method's own check refused; any other code is read as a storage code.
    const std::string why =
        hr == zorsetup::result_no ? "the method does not pass its check" : stg::storage_failure_words(hr);
    return "\"" + path + "\": the plug-in's " + what + " answered that " + why + " (HRESULT " +
           com::hresult_text(hr) + ")";
}

}  // namespace

std::int32_t Host::save_document(const std::string& path) {
    document_failure_.clear();
    const auto fail = [&](const stg::StgResult& result) {
        const std::int32_t hr = stg::storage_hresult(result.error());
        document_failure_ = "Save failed: " + storage_failure(path, result, hr);
        return hr;
    };
    auto file = stg::CompoundFile::create(path);
    if (!file) return fail(file.result());
    auto zor = file->root().create_storage(stg::method_storage_name);
    if (!zor) return fail(zor.result());
    auto storage = stg::make_com_storage(*zor);
    // When the plug-in's Save fails, the file is never committed and the known disk state stays as
    // it was.
    const std::int32_t hr = setup_->Save(storage.get());
    if (hr != com::S_OK) {
        document_failure_ = "Save failed: " + plugin_failure(path, "Save", hr);
        return hr;
    }
    const auto committed = file->commit();
    if (!committed) return fail(committed);
    note_on_disk(path);  // still held: nobody can have replaced it yet
    return 0;
}

std::int32_t Host::open_document(const std::string& path) {
    document_failure_.clear();
    const auto fail = [&](const stg::StgResult& result, bool is_compound_file) {
        // The second argument says whether the file carries the compound-file signature, so a file
        // that is no document can be reported apart from other open failures.
        const std::int32_t hr = stg::document_hresult(result.error(), is_compound_file);
        document_failure_ = "Open failed: " + storage_failure(path, result, hr);
        return hr;
    };
    auto file = stg::CompoundFile::open(path, stg::Mode::read_only);
    if (!file) return fail(file.result(), stg::file_has_compound_file_signature(path));
    auto zor = file->root().open_storage(stg::method_storage_name);
    // The file opened as a compound file, so the missing storage is reported as a compound file's
    // failure.
    if (!zor) return fail(zor.result(), true);
    auto storage = stg::make_com_storage(*zor);
    const std::int32_t hr = setup_->Open(storage.get());
    if (hr != com::S_OK) {
        document_failure_ = "Open failed: " + plugin_failure(path, "Open", hr);
        return hr;
    }
    // The disk state is noted only after the plug-in accepted the document; a failed Open keeps
    // the previous one.
    note_on_disk(path);
    return 0;
}

Host::DiskState Host::disk_state(const std::string& path) {
    struct stat st {};
    // A failed stat gives the default state, with exists false.
    if (::stat(path.c_str(), &st) != 0) return {};
    // For example, 2 s and 5 ns give 2000000005.
    const auto ns = [](const timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    return {true,
            std::uint64_t(st.st_dev),
            std::uint64_t(st.st_ino),
            std::uint64_t(st.st_size),
            ns(st.st_mtim),
            ns(st.st_ctim)};
}

void Host::note_on_disk(const std::string& path) {
    known_path_ = path;
    known_state_ = disk_state(path);
}

bool Host::changed_on_disk(const std::string& path) const {
    // Only the path last noted is compared; any other path answers false.
    if (path != known_path_) return false;
    const DiskState now = disk_state(path);
    // A file that is gone now answers false as well.
    return now.exists && now != known_state_;
}

std::vector<std::pair<std::string, std::int32_t>> Host::in_place_menu() {
    std::vector<std::pair<std::string, std::int32_t>> items;
    const forms::MenuHandle menu = setup_->GetInPlaceMenu();
    for (int i = 0; i < forms::get_menu_item_count(menu); ++i)
        items.emplace_back(forms::get_menu_item_text(menu, i), forms::get_menu_item_id(menu, i));
    return items;
}

int Host::print_to(platform::print::DeviceContext& dc) {
    const std::uint32_t handle = platform::print::register_device_context(dc);
    const int pages = setup_->PageCount();
    // A margin of 100 units all round: 10 mm on a sheet measured in tenths of a millimetre.
    constexpr int margin = 100;
    const platform::print::Size sheet = dc.page_size();
    // For example, a sheet of 2100 by 2970 gives the rectangle 100, 100, 2000, 2870.
    const zorsetup::HostRect rect{margin, margin, sheet.cx - margin, sheet.cy - margin};
    // Pages are numbered from 1; a count of 0 prints no page and only ends the document.
    for (int p = 1; p <= pages; ++p) {
        dc.start_page();
        // The plug-in draws through the registered handle, which is forgotten only after the
        // document ends.
        setup_->Print(handle, &rect, p);
        dc.end_page();
    }
    dc.end_document();
    platform::print::forget_device_context(handle);
    return pages;
}

std::vector<std::string> Host::print_pages(int* page_count) {
    std::vector<std::string> lines;
    platform::print::RecordingDeviceContext dc;
    const int pages = print_to(dc);
    if (page_count) *page_count = pages;
    // Only text operations are kept; any other drawing is dropped.
    for (const auto& call : dc.calls())
        if (call.op == platform::print::DrawOp::text) lines.push_back(call.text);
    return lines;
}

}  // namespace zorhost
