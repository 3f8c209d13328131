// CompoundFile: opening, locking, loading and committing files on disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/storage/cfb_tree.h"
#include "platform/storage/file_replacement.h"

namespace platform::storage {

namespace {

std::string errno_text(int err) {
    return std::strerror(err);
}

StgResult open_error(const std::string& path, int err, bool writing) {
    switch (err) {
        case ENOENT: {
            struct stat st {};
            if (::stat(folder_of(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                return StgResult(StgError::path_not_found, "folder of \"" + path + "\" does not exist");
            }
            return StgResult(StgError::file_not_found, "\"" + path + "\" does not exist");
        }
        case ENOTDIR:
        case ENAMETOOLONG:
            return StgResult(StgError::path_not_found, "bad path \"" + path + "\": " + errno_text(err));
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return StgResult(StgError::access_denied, "\"" + path + "\": " + errno_text(err));
        case EEXIST:
            return StgResult(StgError::already_exists, "\"" + path + "\" already exists");
        case ENOSPC:
        case EDQUOT:
            return StgResult(StgError::medium_full, "\"" + path + "\": " + errno_text(err));
        default:
            return StgResult(writing ? StgError::write_fault : StgError::read_fault,
                             "\"" + path + "\": " + errno_text(err));
    }
}

StgResult write_error(const std::string& what, int err) {
    if (err == ENOSPC || err == EDQUOT) {
        return StgResult(StgError::medium_full, what + ": " + errno_text(err));
    }
    return StgResult(StgError::write_fault, what + ": " + errno_text(err));
}

// What a file that is no regular file is, in words; "" for a regular file.
std::string kind_of_special_file(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// Opens and exclusively locks path. The open never waits (a FIFO without a writer, a terminal
// or a device would block a blocking open or its reads for ever), and only a regular file is
// kept. The lock is only good if the path still names the locked inode afterwards (a commit
// may have renamed a new file into place meanwhile), so that is checked and the open retried.
StgOr<int> open_locked(const std::string& path, int flags, bool writing) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd < 0) return open_error(path, errno, writing);
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            int err = errno;
            ::close(fd);
            return open_error(path, err, writing);
        }
        if (const std::string kind = kind_of_special_file(opened.st_mode); !kind.empty()) {
            ::close(fd);
            return StgResult(StgError::access_denied,
                             "\"" + path + "\" is " + kind + ", not a document file");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) {
                return StgResult(StgError::share_violation, "\"" + path + "\" is open elsewhere");
            }
            return StgResult(StgError::access_denied, "cannot lock \"" + path + "\": " + errno_text(err));
        }
        struct stat held {
        }, named{};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return fd;
        }
        ::close(fd);
    }
    return StgResult(StgError::share_violation, "\"" + path + "\" keeps being replaced");
}

// Counts the steps of one commit and asks the hook about each.
class IoSteps {
  public:
    explicit IoSteps(const IoHook& hook) : hook_(hook) {}
    int ask(IoStep step) { return hook_ ? hook_(step, next_++) : 0; }

  private:
    const IoHook& hook_;
    std::size_t next_ = 0;
};

constexpr std::size_t kWriteChunk = 64 * 1024;

StgResult write_chunk(int fd, const std::uint8_t* data, std::size_t size, const std::string& what) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return write_error(what, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

StgResult write_all(int fd, const std::vector<std::uint8_t>& bytes, const std::string& what, IoSteps& steps) {
    for (std::size_t off = 0; off < bytes.size(); off += kWriteChunk) {
        std::size_t size = std::min(kWriteChunk, bytes.size() - off);
        if (int injected = steps.ask(IoStep::write)) {
            // What a filling disk does: part of the chunk lands, then the error.
            (void)write_chunk(fd, bytes.data() + off, size / 2, what);
            return write_error(what, injected);
        }
        if (auto r = write_chunk(fd, bytes.data() + off, size, what); !r) return r;
    }
    if (int injected = steps.ask(IoStep::sync)) return write_error(what, injected);
    if (::fsync(fd) != 0) return write_error(what, errno);
    return {};
}

StgOr<std::vector<std::uint8_t>> read_whole(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return StgResult(StgError::read_fault, "\"" + path + "\": " + errno_text(errno));
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return StgResult(StgError::read_fault, "\"" + path + "\": " + errno_text(errno));
        }
        if (n == 0) break;  // shrunk meanwhile; what is there is parsed
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

CompoundFile::CompoundFile(CompoundFile&& other) noexcept {
    *this = std::move(other);
}

CompoundFile& CompoundFile::operator=(CompoundFile&& other) noexcept {
    if (this != &other) {
        close();
        root_node_ = std::move(other.root_node_);
        access_ = std::move(other.access_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        io_hook_ = std::move(other.io_hook_);
        other.fd_ = -1;
        other.root_node_.reset();
    }
    return *this;
}

CompoundFile::~CompoundFile() {
    close();
}

void CompoundFile::close() {
    if (access_) access_->closed = true;
    if (fd_ >= 0) ::close(fd_);  // also drops the lock
    fd_ = -1;
    root_node_.reset();
    access_.reset();
    path_.clear();
}

CompoundFile CompoundFile::create_in_memory() {
    CompoundFile file;
    file.root_node_ = detail::new_root();
    file.access_ = std::make_shared<detail::Access>();
    file.access_->writable = true;
    return file;
}

StgOr<CompoundFile> CompoundFile::create(const std::string& path, bool replace_existing) {
    if (path.empty()) return StgResult(StgError::invalid_argument, "empty path");
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A new name gets an empty compound file at once, written the way a commit writes: the
        // name is locked from now on (a holder elsewhere means share_violation), and nothing
        // was there to lose.
        auto fd = open_locked(path, O_RDWR | O_CREAT | O_EXCL, true);
        if (fd) {
            CompoundFile file = create_in_memory();
            file.fd_ = *fd;
            file.path_ = path;
            if (auto r = file.write_file(); !r) {
                ::unlink(path.c_str());
                return r;
            }
            return file;
        }
        if (fd.error() != StgError::already_exists || !replace_existing) return fd.result();
        // An existing file is locked as it stands, unread and untouched: it stays whole until
        // the first commit puts the new one in its place, so a save that fails or is killed
        // before then leaves the old document.
        fd = open_locked(path, O_RDWR, true);
        if (!fd && fd.error() == StgError::file_not_found) continue;  // removed meanwhile
        if (!fd) return fd.result();
        CompoundFile file = create_in_memory();
        file.fd_ = *fd;
        file.path_ = path;
        return file;
    }
    return StgResult(StgError::share_violation, "\"" + path + "\" keeps being replaced");
}

StgOr<CompoundFile> CompoundFile::open(const std::string& path, Mode mode) {
    if (path.empty()) return StgResult(StgError::invalid_argument, "empty path");
    bool writing = mode == Mode::read_write;
    auto fd = open_locked(path, writing ? O_RDWR : O_RDONLY, false);
    if (!fd) return fd.result();
    CompoundFile file;
    file.fd_ = *fd;  // closed by file's destructor on every failure below
    auto bytes = read_whole(file.fd_, path);
    if (!bytes) return bytes.result();
    auto root = detail::parse_compound_file(*bytes);
    if (!root) return StgResult(root.error(), "\"" + path + "\": " + root.result().message());
    file.root_node_ = std::move(*root);
    file.access_ = std::make_shared<detail::Access>();
    file.access_->writable = writing;
    file.path_ = path;
    return file;
}

StgOr<CompoundFile> CompoundFile::open_bytes(std::span<const std::uint8_t> bytes) {
    auto root = detail::parse_compound_file(bytes);
    if (!root) return root.result();
    CompoundFile file;
    file.root_node_ = std::move(*root);
    file.access_ = std::make_shared<detail::Access>();
    file.access_->writable = true;
    return file;
}

Storage CompoundFile::root() const {
    return Storage(root_node_, access_);
}

std::vector<std::uint8_t> CompoundFile::to_bytes() const {
    if (!root_node_) return detail::serialize_compound_file(*detail::new_root());
    return detail::serialize_compound_file(*root_node_);
}

StgResult CompoundFile::commit() {
    if (!root_node_) return StgResult(StgError::invalid_argument, "the compound file is not open");
    if (!access_->writable) {
        return StgResult(StgError::access_denied, "the compound file is open read-only");
    }
    if (path_.empty()) return {};  // held in memory only
    return write_file();
}

StgResult CompoundFile::write_file() {
    const auto bytes = to_bytes();
    if (auto check = validate_compound_file(bytes); !check) {
        return StgResult(StgError::write_fault,
                         "the laid-out file fails its check, nothing was written: " + check.message());
    }
    IoSteps steps(io_hook_);
    // Temporaries of commits that were killed are ours to clear (only the lock's holder
    // commits), before they take room the new file needs.
    remove_stale_temporaries(path_);
    // A new file beside the old one, locked before it becomes visible under the name.
    std::string temp = path_ + std::string(temporary_infix) + "XXXXXX";
    if (int injected = steps.ask(IoStep::create_temp)) return open_error(temp, injected, true);
    int tfd = create_temporary_beside(path_, temp);
    if (tfd < 0) return open_error(temp, errno, true);
    auto fail = [&](StgResult r) {
        ::close(tfd);
        ::unlink(temp.c_str());
        return r;
    };
    // The document keeps its mode (a new one has the umask's, from its creation).
    struct stat st {};
    if (::fstat(fd_, &st) == 0) (void)::fchmod(tfd, st.st_mode & 07777);
    if (auto r = write_all(tfd, bytes, "\"" + temp + "\"", steps); !r) return fail(r);
    if (int injected = steps.ask(IoStep::rename)) {
        return fail(write_error("rename to \"" + path_ + "\"", injected));
    }
    if (::rename(temp.c_str(), path_.c_str()) != 0) {
        return fail(write_error("rename to \"" + path_ + "\"", errno));
    }
    // The new file is in place and locked through tfd; the old inode and its lock can go.
    ::close(fd_);
    fd_ = tfd;
    int err = steps.ask(IoStep::sync_folder);
    if (err == 0) err = sync_folder_of(path_);  // makes the rename itself durable
    if (err != 0) {
        return write_error("the new \"" + path_ +
                               "\" is in place, but its folder could not be synced (a power loss may "
                               "bring back the old one)",
                           err);
    }
    return {};
}

}  // namespace platform::storage
