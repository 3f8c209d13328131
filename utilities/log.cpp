#include "utilities/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/text/file_names.h"
#include "utilities/session.h"
#include "utilities/text.h"

namespace putils {

namespace {

// The user's date and time separators on this platform.
constexpr char date_separator = '/';
constexpr char time_separator = ':';

std::string time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d%c%02d%c%02d %02d%c%02d%c%02d", local.tm_year + 1900,
                  date_separator, local.tm_mon + 1, date_separator, local.tm_mday, local.tm_hour,
                  time_separator, local.tm_min, time_separator, local.tm_sec);
    return buffer;
}

}  // namespace

std::string log_file_path() {
    return method_folder_file("tsk_weav.log");
}

void append_log(std::string_view text) {
    const SessionValues& s = session();
    if (!s.log_enabled || s.method_folder.empty()) return;

    std::string line = time_stamp();
    line += " : ";
    // Texts of the instrument and of callers go in too: one of them must not make lines of its
    // own, or anything a reader of the log would take for a command or a terminal's control.
    line += printable_text(text, message_text_limit);
    line += "\r\n";

    // One append-mode open that creates a missing file: an existing log is never truncated, and
    // a line goes out in one write, so lines of the two programs do not interleave. A link
    // planted at the log's name is not followed and anything but a regular file is left alone
    // (O_NONBLOCK: a FIFO without a reader does not hold the program), so the log cannot be
    // turned into a write to another of the user's files.
    const std::string path = platform::text::file_name_from_ansi(log_file_path());
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

}  // namespace putils
