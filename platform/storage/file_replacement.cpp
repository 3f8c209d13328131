#include "platform/storage/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::storage {

namespace {

constexpr std::size_t kUniqueLength = 6;
constexpr std::string_view kUniqueCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_unique_character(char c) {
    return kUniqueCharacters.find(c) != std::string_view::npos;
}

bool names_a_temporary(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kUniqueLength || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (!is_unique_character(c)) return false;
    return true;
}

std::string unique_ending() {
    unsigned char random[kUniqueLength] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Without the random source, the process and a count still vary the name; a name that
        // is taken is only tried again.
        static std::atomic<unsigned> count{0};
        unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++count * 40503u;
        for (unsigned char& byte : random) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>(seed >> 24);
        }
    }
    std::string ending;
    for (unsigned char byte : random) ending.push_back(kUniqueCharacters[byte % kUniqueCharacters.size()]);
    return ending;
}

bool same_file(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int create_temporary_beside(const std::string& path, std::string& temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + std::string(temporary_infix) + unique_ending();
        const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Between the creation and the lock a clearing of stale temporaries may have taken the
        // new one for such: the name must still be this file once it is held.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, temporary)) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void remove_stale_temporaries(const std::string& path) {
    const std::string prefix = base_name(path) + std::string(temporary_infix);
    const std::string folder = folder_of(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (names_a_temporary(entry->d_name, prefix)) candidates.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& file : candidates) {
        // Never waits on a FIFO of that name, never follows a link; only a regular file is a
        // temporary, and only one that no writer holds is stale.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, file)) ::unlink(file.c_str());
        ::close(fd);
    }
}

int sync_folder_of(const std::string& path) {
    const int dfd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return 0;  // a folder this process may not read cannot be synced by it
    int err = 0;
    if (::fsync(dfd) != 0) err = errno;
    ::close(dfd);
    return err;
}

std::string replace_file(const std::string& path, std::string_view bytes) {
    remove_stale_temporaries(path);
    std::string temporary;
    const int fd = create_temporary_beside(path, temporary);
    if (fd < 0) return std::strerror(errno);
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    struct stat old {};
    if (error == 0 && ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    // The temporary's lock is held until it has the file's name.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = sync_folder_of(path);
    if (error == 0) return {};
    if (::access(temporary.c_str(), F_OK) == 0) ::unlink(temporary.c_str());
    return std::strerror(error);
}

}  // namespace platform::storage
