// What each of zorhost's commands does with the plug-in, and the table of the commands.
#include "tools/zorhost/commands.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/com/com.h"
#include "tools/zorhost/driver_job.h"
#include "tools/zorhost/host.h"
#ifdef ZORHOST_PDF
#include "platform/forms_qt/pdf_device_context.h"
#include "platform/forms_qt/qt_session.h"
#include "tools/zorhost/host_window.h"
#endif

namespace zorhost {

namespace {

namespace com = platform::com;

// The plug-in's Windows-1252 text as the terminal reads it.
std::string shown(const std::string& cp1252) {
    return com::utf8_from_cp1252(cp1252);
}
void print_line(const std::string& cp1252) {
    std::printf("%s\n", shown(cp1252).c_str());
}

// A number that is the whole word: "12x" and "" are none.
bool number_word(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str() && *end == '\0' && std::isfinite(value);
}
bool is_number(const std::string& text) {
    double value = 0;
    return number_word(text, value);
}
// Decimal digits only, few enough for an int: "1e3" or a number past INT_MAX would otherwise be
// read as another command's id.
bool is_command_number(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

int failed_with(const char* what, std::int32_t hr) {
    std::fprintf(stderr, "zorhost: %s failed: %s\n", what, com::hresult_text(hr).c_str());
    return 1;
}

// A document's Open or Save failed: the file and the reason in words.
int failed_on_document(const Host& host) {
    std::fprintf(stderr, "zorhost: %s\n", host.document_failure().c_str());
    return 1;
}

// The plug-in beside an installed zorhost (PREFIX/bin/zorhost, PREFIX/lib/zor/libzorsetup.so),
// else the one built with it.
std::string default_library() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path installed =
            program.parent_path().parent_path() / ZORSETUP_INSTALLED_LIBRARY;
        if (std::filesystem::is_regular_file(installed, ec)) return installed.string();
    }
    return ZORSETUP_LIBRARY_PATH;
}

// The elements of two arrays of the plug-in side by side: a text (Windows-1252) and its number.
template <class Number>
std::vector<std::pair<std::string, Number>> side_by_side(com::SAFEARRAY* texts, com::SAFEARRAY* numbers) {
    std::vector<std::pair<std::string, Number>> pairs;
    std::int32_t upper = -1;
    com::safe_array_get_ubound(texts, 1, &upper);
    for (std::int32_t i = 0; i <= upper; ++i) {
        com::Bstr text;
        Number number{};
        com::safe_array_get_element(texts, &i, text.put());
        com::safe_array_get_element(numbers, &i, &number);
        pairs.emplace_back(text.text(), number);
    }
    return pairs;
}

// Zorrun is given the time a clean-up or an upload takes (a full configuration at 9600 baud).
constexpr std::chrono::seconds driver_job_bound{120};

int register_library(Invocation& call) {
    const std::string library = call.words.empty() ? default_library() : call.word();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(library, ec)) {
        std::fprintf(stderr,
                     "zorhost: there is no plug-in library %s (zorhost register without a library "
                     "registers %s)\n",
                     library.c_str(), default_library().c_str());
        return 1;
    }
    const com::HRESULT hr = register_plugin(library);
    if (hr == com::CO_E_DLLNOTFOUND) {
        const char* why = dlerror();
        std::fprintf(stderr, "zorhost: %s could not be loaded: %s\n", library.c_str(), why ? why : "");
        return 1;
    }
    return com::failed(hr) ? failed_with("DllRegisterServer", hr) : 0;
}

// New from a template, saved into the document. A template the editor refuses leaves it with
// no step (it has said why in a box): such a document would only stop a run, so none is saved.
int new_document(Invocation& call) {
    Host& host = *call.host;
    const std::string& document = call.word();
    if (const auto hr = host.new_document(); hr != com::S_OK) return failed_with("New", hr);
    if (!host.choose_template(call.template_name)) {
        std::fprintf(stderr, "zorhost: the editor offers no template \"%s\"\n",
                     shown(call.template_name).c_str());
        return 1;
    }
    if (host.step_count() == 0) {
        std::fprintf(stderr, "zorhost: the editor took no step from the template \"%s\"; %s is not saved\n",
                     shown(call.template_name).c_str(), document.c_str());
        return 1;
    }
    if (host.save_document(document) != com::S_OK) return failed_on_document(host);
    for (const auto& line : host.shown_method()) print_line(line);
    return 0;
}

int show_document(Invocation& call) {
    Host& host = *call.host;
    if (host.open_document(call.word()) != com::S_OK) return failed_on_document(host);
    for (const auto& line : host.shown_method()) print_line(line);
    std::printf("modified: %s\n", host.setup().IsModified() ? "yes" : "no");
    return 0;
}

#ifdef ZORHOST_PDF
// Prints the open document into a PDF file; 0, or 1 with the reason on standard error.
int print_pdf(Host& host, const std::string& document, const std::string& pdf) {
    platform::forms_qt::PrintingSession qt;
    platform::forms_qt::PdfDeviceContext dc(pdf, std::filesystem::path(document).stem().string());
    const int pages = host.print_to(dc);
    if (!dc.ok()) {
        std::fprintf(stderr, "zorhost: the PDF file %s could not be written\n", pdf.c_str());
        return 1;
    }
    std::printf("pages: %d\n", pages);
    return 0;
}
#endif

int print_document(Invocation& call) {
    Host& host = *call.host;
    if (host.open_document(call.word()) != com::S_OK) return failed_on_document(host);
#ifdef ZORHOST_PDF
    if (!call.pdf_file.empty()) return print_pdf(host, call.word(), call.pdf_file);
#endif
    int pages = 0;
    const auto lines = host.print_pages(&pages);
    std::printf("pages: %d\n", pages);
    for (const auto& line : lines) print_line(line);
    return 0;
}

int show_vial(Invocation& call) {
    Host& host = *call.host;
    const std::string vial_text = com::cp1252_from_utf8(call.word());
    const std::u16string vial = com::utf16_from_cp1252(vial_text);
    const std::u16string tray = com::utf16_from_cp1252(vial_text.substr(0, vial_text.find(':')));
    const auto valid = host.info().ValidateVial(vial.c_str(), tray.c_str(), 0);
    std::printf("ValidateVial: %s\n", com::hresult_text(valid).c_str());
    com::Bstr next;
    const auto hr = host.info().GetNextVial(next.put(), vial.c_str(), tray.c_str());
    std::printf("GetNextVial: %s %s\n", com::hresult_text(hr).c_str(), shown(next.text()).c_str());
    if (valid == com::S_OK) return 0;
    std::fprintf(stderr,
                 "zorhost: %s is not a vial of the configuration (zorhost trays lists its trays "
                 "and their vials)\n",
                 call.word().c_str());
    return 1;
}

int show_trays(Invocation& call) {
    com::SAFEARRAY* names = nullptr;
    com::SAFEARRAY* sizes = nullptr;
    std::int16_t deflt = 0;
    const auto hr = call.host->info().GetTrayInformation(&names, &sizes, &deflt);
    if (hr == zorsetup::result_no) {
        // The plug-in's answer when it knows no tray: a configuration it refused leaves none.
        std::fprintf(stderr,
                     "zorhost: GetTrayInformation found no trays: no configuration is loaded (the "
                     "method folder's latest_zor.pol is missing or was refused), or it has none\n");
        return 1;
    }
    if (hr != com::S_OK) return failed_with("GetTrayInformation", hr);
    for (const auto& [name, size] : side_by_side<std::uint16_t>(names, sizes))
        std::printf("%s %u\n", shown(name).c_str(), static_cast<unsigned>(size));
    com::safe_array_destroy(names);
    com::safe_array_destroy(sizes);
    return 0;
}

// The injection volumes the mounted syringe takes, as a host asks before it hands a volume to a
// run; with a volume, whether the syringe takes it (1 when not).
int show_limits(Invocation& call) {
    double volume = 0;
    if (!call.words.empty()) number_word(call.word(), volume);  // checked with the command line
    // A job Zorrun is still carrying out (the first connection's, an upload) would make the
    // question fail; it is asked once Zorrun is free.
    const std::string driver_problem = wait_for_driver_job(driver_job_bound);
    double lower = 0, higher = 0, deflt = 0;
    std::int16_t precision = 0;
    const auto hr = call.host->info().ProvideInjectionVolumeLimits(&lower, &higher, &precision, &deflt);
    std::printf("ProvideInjectionVolumeLimits: %s\n", com::hresult_text(hr).c_str());
    if (hr != com::S_OK) {
        std::fprintf(stderr, "zorhost: the plug-in gives no injection volume limits (%s)\n",
                     driver_problem.empty() ? "is Zorrun on the instrument?" : driver_problem.c_str());
        return 1;
    }
    std::printf("lower: %g\nhigher: %g\nprecision: %d\ndefault: %g\n", lower, higher,
                static_cast<int>(precision), deflt);
    if (call.words.empty()) return 0;
    if (volume < lower || volume > higher) {
        std::printf("volume %g: out of range (%g to %g)\n", volume, lower, higher);
        return 1;
    }
    std::printf("volume %g: within range\n", volume);
    return 0;
}

// The configuration's trays as GetTrayInformation gives them (Windows-1252).
std::vector<std::string> tray_names(Host& host) {
    std::vector<std::string> trays;
    com::SAFEARRAY* names = nullptr;
    com::SAFEARRAY* sizes = nullptr;
    std::int16_t deflt = 0;
    if (host.info().GetTrayInformation(&names, &sizes, &deflt) != com::S_OK) return trays;
    for (const auto& [name, size] : side_by_side<std::uint16_t>(names, sizes)) trays.push_back(name);
    com::safe_array_destroy(names);
    com::safe_array_destroy(sizes);
    return trays;
}

bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int show_tray_dialog(Invocation& call) {
    Host& host = *call.host;
    const std::string tray_name = com::cp1252_from_utf8(call.word());
    // The dialog answers an unknown tray as it answers a cancel: the tray is asked after first.
    const std::vector<std::string> trays = tray_names(host);
    if (std::none_of(trays.begin(), trays.end(),
                     [&](const std::string& t) { return same_name(t, tray_name); })) {
        std::fprintf(stderr, "zorhost: the configuration has no tray %s (zorhost trays lists its trays)\n",
                     shown(tray_name).c_str());
        return 1;
    }
    com::SAFEARRAY* positions = nullptr;
    com::SAFEARRAY* types = nullptr;
    com::BSTR tray = com::bstr_from_text(tray_name);
    const auto hr = host.info().VisualizeList(host.host_window(), 0, &positions, &types, &tray);
    std::printf("VisualizeList: %s\n", com::hresult_text(hr).c_str());
    if (hr == com::S_OK)
        for (const auto& [vial, type] : side_by_side<std::int32_t>(positions, types))
            std::printf("%s %d\n", shown(vial).c_str(), static_cast<int>(type));
    com::safe_array_destroy(positions);
    com::safe_array_destroy(types);
    com::sys_free_string(tray);
    return 0;
}

int show_config_dialog(Invocation& call) {
    com::ComPtr<zorsetup::Config> config;
    const auto hr = com::co_create_instance(zorsetup::CLSID_TConfig, nullptr, com::CLSCTX_INPROC_SERVER,
                                            zorsetup::Config::iid, config.put_void());
    if (com::failed(hr)) return failed_with("creating TConfig", hr);
    std::printf("LaunchConfigDialog: %s\n",
                com::hresult_text(config->LaunchConfigDialog(call.host->host_window())).c_str());
    return 0;
}

int show_menu(Invocation& call) {
    for (const auto& [caption, id] : call.host->in_place_menu())
        std::printf("%d %s\n", static_cast<int>(id), shown(caption).c_str());
    return 0;
}

int run_menu_command(Invocation& call) {
    Host& host = *call.host;
    const int id = std::stoi(call.word());
    const auto menu = host.in_place_menu();
    if (std::none_of(menu.begin(), menu.end(), [id](const auto& item) { return item.second == id; })) {
        std::fprintf(stderr, "zorhost: the plug-in's menu has no command %d (zorhost menu lists them)\n", id);
        return 1;
    }
    host.setup().ExecuteCommand(id);
    // A reset or an upload is a job Zorrun carries out after the call; when zorhost was its only
    // client, Zorrun would end with the job still queued.
    if (id != 14998 && id != 14997) return 0;
    if (const std::string why = wait_for_driver_job(driver_job_bound); !why.empty()) {
        std::fprintf(stderr, "zorhost: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

int edit_document([[maybe_unused]] Invocation& call) {
#ifdef ZORHOST_PDF
    return edit_in_window(*call.host, *call.qt, call.word(), call.template_name);
#else
    return 0;  // refused before: edit needs a display, and a display needs Qt
#endif
}

constexpr Command command_table[] = {
    // Registers the plug-in's classes (its DllRegisterServer).
    {.name = "register",
     .word = "LIBRARY",
     .word_optional = true,
     .loads_plugin = false,
     .run = register_library},
    // A new method from the template, saved into DOCUMENT; nothing is saved when the editor
    // refuses the template.
    {.name = "new", .word = "DOCUMENT", .template_option = TemplateOption::needed, .run = new_document},
    // Opens DOCUMENT and lists the method the editor shows.
    {.name = "show", .word = "DOCUMENT", .run = show_document},
    // Opens DOCUMENT and prints its pages (text lines), or into the PDF file FILE (where the Qt
    // backend is built).
    {.name = "print", .word = "DOCUMENT", .takes_pdf = true, .run = print_document},
    // ValidateVial and GetNextVial of VIAL ("Tray1:5").
    {.name = "vial", .word = "VIAL", .run = show_vial},
    // GetTrayInformation: the trays and their vial counts.
    {.name = "trays", .run = show_trays},
    // ProvideInjectionVolumeLimits: the injection volumes the mounted syringe takes; with
    // VOLUME, whether it is one.
    {.name = "limits",
     .word = "VOLUME",
     .word_optional = true,
     .word_fits = is_number,
     .word_kind = "a volume in microlitres",
     .run = show_limits},
    // The tray dialog (VisualizeList); prints the vials chosen.
    {.name = "tray", .word = "TRAY", .screen = Screen::display, .run = show_tray_dialog},
    // The configuration dialog (LaunchConfigDialog).
    {.name = "config", .screen = Screen::display, .run = show_config_dialog},
    // The in-place menu: caption and command id of each item.
    {.name = "menu", .run = show_menu},
    // Runs an in-place menu command (14998 reset, 14997 reload configuration, 14996 Task Weaver).
    {.name = "command",
     .word = "ID",
     .word_fits = is_command_number,
     .word_kind = "a command number",
     .run = run_menu_command},
    // On a display: the host window with the method editor (a new method from the template when
    // DOCUMENT does not exist yet), a File menu and the in-place menu.
    {.name = "edit",
     .word = "DOCUMENT",
     .template_option = TemplateOption::optional,
     .screen = Screen::required,
     .run = edit_document},
};

}  // namespace

std::span<const Command> commands() {
    return command_table;
}

}  // namespace zorhost
