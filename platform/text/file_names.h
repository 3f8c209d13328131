// The one crossing between the system's 8-bit texts that name files (the method folder, a
// template or macro name, a shell item's name, a name typed into a rename) and the file system,
// whose names are UTF-8: Windows-1252 to UTF-8 on the way out, UTF-8 to Windows-1252 on the way
// in, as an 8-bit interface of the platform does with its code page. Nothing else converts a
// file name; a name from outside that never was an 8-bit text keeps its own bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// The file system's bytes of a name (or a path) the system holds as a Windows-1252 text.
std::string file_name_from_ansi(std::string_view cp1252);

// The Windows-1252 text of a name (or a path) as the file system has it; nothing when the name
// holds a character Windows-1252 does not have, or bytes that are not UTF-8. Never a "?": a
// name that cannot become an 8-bit text is kept by its own bytes, or refused in words.
std::optional<std::string> ansi_from_file_name(std::string_view name);

}  // namespace platform::text
