/*
 * Checks, splits and builds the bytes of the method streams, moves bytes between them and an
 * IStream, recognizes a compound file by its first eight bytes, and turns storage failures into
 * codes and words. Splitting and joining lines are left to utf16le_lines and utf16le_from_lines.
 * write_stream_line uses that same encoder, so one line gets exactly the bytes a whole stream
 * would hold for it. Every function here stands alone and keeps no state between calls.
 */
#include "platform/storage/method_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/storage/cfb_text.h"
#include "platform/text/text.h"

namespace platform::storage {

// Units are read little-endian, low byte first, and the first one that cp1252_from_code_point
// refuses ends the scan. For example, UTF-8 "é" (bytes C3 A9) pairs into 0xA9C3, which is reported
// as bytes 0-1 read as U+A9C3. A FEFF is skipped only at offset 0.
std::string method_stream_text_problem(std::span<const std::uint8_t> bytes) {
    // The characters first: they tell best what the stream is instead.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (i == 0 && unit == 0xFEFF) continue;  // a byte-order mark
        if (platform::text::cp1252_from_code_point(unit)) continue;
        char code[8];
        // A unit is 16 bits, so four hex digits and the terminator always fit the eight bytes.
        std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(unit));
        return "not UTF-16 text: bytes " + std::to_string(i) + "-" + std::to_string(i + 1) + " read as U+" +
               code + ", which no method line holds (8-bit text such as UTF-8 reads so)";
    }
    // The odd count is checked after the scan, so a bad character is named first; the loop never
    // looks at a trailing lone byte.
    if (bytes.size() % 2 != 0)
        return "not UTF-16 text: it holds an odd number of bytes (" + std::to_string(bytes.size()) + ")";
    return {};
}

std::vector<std::string> method_stream_lines(std::span<const std::uint8_t> bytes) {
    return utf16le_lines(bytes);
}

std::vector<std::uint8_t> method_stream_bytes(const std::vector<std::string>& lines) {
    return utf16le_from_lines(lines);
}

com::HRESULT write_stream_line(IStream& stream, std::string_view line) {
    // Encoding a list of one line gives the line with its CR LF, and sending it in a single Write
    // means a short count can be told apart.
    const std::vector<std::uint8_t> bytes = utf16le_from_lines({std::string(line)});
    std::uint32_t written = 0;
    const com::HRESULT hr = stream.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
    if (com::failed(hr)) return hr;
    // A Write that succeeds but takes fewer bytes than asked is reported as a full medium.
    return written == bytes.size() ? com::S_OK : com::STG_E_MEDIUMFULL;
}

com::HRESULT read_stream_bytes(IStream& stream, std::vector<std::uint8_t>& bytes) {
    // Each call starts empty; after a failing read, bytes still hold what the earlier reads
    // appended.
    bytes.clear();
    std::uint8_t chunk[40000];
    for (;;) {
        std::uint32_t got = 0;
        const com::HRESULT hr = stream.Read(chunk, sizeof chunk, &got);
        if (com::failed(hr)) return hr;
        // A read that returns zero bytes is taken as the end of the stream.
        if (got == 0) return com::S_OK;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
}

bool take_syringe_line(std::vector<std::string>& lines, std::string& syringe) {
    // With no lines, syringe is left as it was.
    if (lines.empty()) return false;
    syringe = std::move(lines.front());
    lines.erase(lines.begin());
    return true;
}

bool has_compound_file_signature(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    return bytes.size() >= sizeof signature && std::memcmp(bytes.data(), signature, sizeof signature) == 0;
}

bool file_has_compound_file_signature(const std::string& path) {
    // Only a regular file is read: anything else is no document, and a FIFO could block.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::uint8_t head[8] = {};
    ssize_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    // A file shorter than eight bytes fails the size check in has_compound_file_signature, and a
    // failing pread (-1) or a non-regular file (0) fails got > 0.
    return got > 0 &&
           has_compound_file_signature(std::span<const std::uint8_t>(head, static_cast<std::size_t>(got)));
}

com::HRESULT document_hresult(StgError error, bool is_compound_file) {
    // Only a corruption in bytes without the signature is recoded; every other error keeps its
    // usual code.
    if (error == StgError::file_corrupt && !is_compound_file) return com::STG_E_INVALIDHEADER;
    return storage_hresult(error);
}

std::string message_code(com::HRESULT hr) {
    char text[16];
    // The code is cast to a 32-bit unsigned value, which takes at most eight hex digits, so the
    // width of ten always adds two leading zeros: 0x80030002 gives "0080030002".
    std::snprintf(text, sizeof text, "%010X", static_cast<unsigned>(hr));
    return text;
}

std::string storage_failure_words(com::HRESULT hr) {
    switch (hr) {
        case com::S_OK:
            return "no failure";
        case com::STG_E_FILENOTFOUND:
            return "the file does not exist";
        case com::STG_E_PATHNOTFOUND:
            return "its folder does not exist";
        case com::STG_E_ACCESSDENIED:
            return "access is denied";
        case com::STG_E_SHAREVIOLATION:
        // A share violation and a lock violation both read as the file being open elsewhere.
        case com::STG_E_LOCKVIOLATION:
            return "the file is open elsewhere";
        case com::STG_E_FILEALREADYEXISTS:
            return "it exists already";
        case com::STG_E_MEDIUMFULL:
            return "the disk is full";
        case com::STG_E_INVALIDHEADER:
            return "the file is no compound file";
        case com::STG_E_DOCFILECORRUPT:
            return "the file is damaged";
        case com::STG_E_DOCFILETOOLARGE:
            return "the file is too large";
        case com::STG_E_READFAULT:
            return "it could not be read";
        case com::STG_E_WRITEFAULT:
            return "it could not be written";
        case com::STG_E_INVALIDPOINTER:
            return "a name or place is not valid";
        default:
            return "failure " + com::hresult_text(hr);
    }
}

}  // namespace platform::storage
