#include "driver/zorrun/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "driver/zorrun/tizor.h"
#include "platform/com/activation.h"
#include "platform/com/bus.h"
#include "platform/com/registration.h"
#include "platform/storage/file_replacement.h"

namespace zorrun {

namespace com = platform::com;

namespace {

std::uint32_t class_cookie = 0;

}  // namespace

std::string own_program_path() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<std::size_t>(n));
}

namespace {

// $NAME when it is an absolute path, else HOME joined with `fallback`; empty when neither is set.
std::string base_folder(const char* name, const char* fallback) {
    if (const char* value = std::getenv(name); value && value[0] == '/') return value;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/" + fallback;
    return {};
}

bool plain_path(const std::string& path) {
    return std::all_of(path.begin(), path.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-", c);
    });
}

// The started server's command: the program and the switch a client's start gives, so that it
// ends with its last client.
constexpr const char* started_switch = " -Embedding";

}  // namespace

std::string service_file_path() {
    const std::string data = base_folder("XDG_DATA_HOME", ".local/share");
    if (data.empty()) return {};
    return data + "/dbus-1/services/" + izor::bus_name + ".service";
}

std::string service_file_text(const std::string& program_path, const std::string& systemd_unit) {
    // The bus splits Exec as a shell would; a path with other characters goes in single quotes.
    std::string exec;
    if (plain_path(program_path)) {
        exec = program_path;
    } else {
        exec = "'";
        for (char c : program_path) exec += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        exec += "'";
    }
    std::string text =
        "[D-BUS Service]\nName=" + std::string(izor::bus_name) + "\nExec=" + exec + started_switch + "\n";
    if (!systemd_unit.empty()) text += "SystemdService=" + systemd_unit + "\n";
    return text;
}

bool session_has_systemd() {
    // The user's service manager listens here while it runs.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/systemd/private").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string systemd_unit_path() {
    // Beside the service file: the service manager reads user units of this folder too.
    const std::string data = base_folder("XDG_DATA_HOME", ".local/share");
    if (data.empty()) return {};
    return data + "/systemd/user/" + systemd_unit_name;
}

std::string systemd_unit_text(const std::string& program_path) {
    // systemd splits ExecStart on blanks, takes "..." whole and expands % and $ even there.
    std::string exec;
    if (plain_path(program_path)) {
        exec = program_path;
    } else {
        exec = "\"";
        for (char c : program_path) {
            if (c == '"' || c == '\\') exec += '\\';
            if (c == '%' || c == '$') exec += c;
            exec += c;
        }
        exec += "\"";
    }
    return "[Unit]\n"
           "Description=Zor autosampler run-time driver\n"
           "Documentation=man:Zorrun(1)\n"
           "\n"
           "[Service]\n"
           "Type=dbus\n"
           "BusName=" +
           std::string(izor::bus_name) + "\nExecStart=" + exec + started_switch + "\n";
}

std::string messages_file_path() {
    const std::string state = base_folder("XDG_STATE_HOME", ".local/state");
    if (state.empty()) return {};
    return state + "/zor/Zorrun.log";
}

namespace {

bool is_dev_null(int fd) {
    struct stat st {};
    struct stat null {};
    return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

}  // namespace

bool keep_discarded_messages() {
    const std::string path = messages_file_path();
    if (path.empty() || !is_dev_null(STDERR_FILENO)) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool moved = regular && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO;
    ::close(fd);
    return moved;
}

namespace {

// Written through a temporary file of a unique name beside it (created exclusively, following no
// link) and renamed over, so that a reader never sees half a file and nothing planted at a name
// known in advance is written through.
com::HRESULT write_whole_file(const std::string& path, const std::string& text, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string why = platform::storage::replace_file(path, text);
    if (why.empty()) return com::S_OK;
    error = "cannot write " + path + ": " + why;
    return com::E_FAIL;
}

// Has the user's service manager read its unit files again (a changed unit would otherwise be
// started as it was); a manager that cannot be asked changes nothing.
void reload_systemd_units() {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execlp("systemctl", "systemctl", "--user", "--no-ask-password", "daemon-reload", nullptr);
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

com::HRESULT write_service_files(const std::string& program_path, std::string& error) {
    const std::string path = service_file_path();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set: no place for the bus service file";
        return com::E_FAIL;
    }
    // With a service manager the bus has it start the unit, whose messages go to its journal.
    std::string unit;
    if (session_has_systemd() && !systemd_unit_path().empty()) {
        if (const com::HRESULT hr =
                write_whole_file(systemd_unit_path(), systemd_unit_text(program_path), error);
            com::failed(hr))
            return hr;
        reload_systemd_units();
        unit = systemd_unit_name;
    }
    return write_whole_file(path, service_file_text(program_path, unit), error);
}

}  // namespace

com::HRESULT register_server(const std::string& program_path, std::string& error) {
    if (program_path.empty() || program_path.front() != '/' || program_path.find('\n') != std::string::npos) {
        error = "not an absolute program path: " + program_path;
        return com::E_INVALIDARG;
    }
    // All or nothing: when the service file cannot be written, the class registration goes back
    // to what it was, so the store never names a server the bus cannot start.
    const auto before = com::find_local_registration(izor::CLSID_IZor);
    if (const com::HRESULT hr = izor::register_server(program_path); com::failed(hr)) {
        error = "cannot write the class registration into the settings store";
        return hr;
    }
    const com::HRESULT written = write_service_files(program_path, error);
    if (com::failed(written)) {
        const com::HRESULT undone = before ? com::register_local_server(*before) : izor::unregister_server();
        if (com::failed(undone))
            error += "; the class registration in the settings store could not be taken back";
    }
    return written;
}

com::HRESULT unregister_server(std::string& error) {
    const com::HRESULT hr = izor::unregister_server();
    if (com::failed(hr)) error = "cannot remove the class registration from the settings store";
    std::error_code ec;
    for (const std::string& path : {service_file_path(), systemd_unit_path()}) {
        if (!path.empty() && !std::filesystem::remove(path, ec) && ec) {
            error = "cannot remove " + path + ": " + ec.message();
            return com::E_FAIL;
        }
    }
    if (session_has_systemd()) reload_systemd_units();
    return hr;
}

com::HRESULT start_serving() {
    if (const com::HRESULT hr = com::join_session_bus(); com::failed(hr)) return hr;
    com::ComPtr<com::IClassFactory> factory = make_tizor_factory();
    return izor::register_class_object(factory.get(), &class_cookie);
}

void stop_serving() {
    if (class_cookie) com::co_revoke_class_object(class_cookie);
    class_cookie = 0;
    com::leave_session_bus();
}

}  // namespace zorrun
