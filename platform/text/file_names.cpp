// Names between Windows-1252 and the file system.
#include "platform/text/file_names.h"

#include "platform/text/text.h"

namespace platform::text {

// Each byte Windows-1252 has becomes its UTF-8 sequence, for example 0xE9 becomes C3 A9 and 0x80
// becomes E2 82 AC.
std::string file_name_from_ansi(std::string_view cp1252) {
    return utf8_from_cp1252(cp1252);
}

std::optional<std::string> ansi_from_file_name(std::string_view name) {
    std::string out;
    // Each output byte comes from a sequence of at least one input byte, so the name's size is
    // enough room.
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t code = 0;
        const std::size_t length = utf8_sequence(name, i, code);
        // A length of 0 stops the whole name, so no part of a name is ever converted.
        if (length == 0) return std::nullopt;
        const std::optional<char> byte = cp1252_from_code_point(code);
        // A code point with no Windows-1252 byte refuses the name; no substitute byte is written.
        if (!byte) return std::nullopt;
        out += *byte;
        i += length;
    }
    return out;
}

}  // namespace platform::text
