/*
 * Splits a mask at its last "/" into a folder and a pattern. It reads the folder's entries and
 * keeps those the pattern matches without regard to case. It then sorts them in a case-folded
 * order. find_files turns each name into the system's 8-bit text and drops any name that has none.
 */
#include "utilities/file_search.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <memory>

#include "platform/text/file_names.h"

namespace putils {

namespace {

// Only ASCII a to z are raised; every other byte, UTF-8 ones included, passes unchanged, so
// folding never changes a name's length.
char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares folded bytes as unsigned, then length, then raw bytes, so "Alpha" and "alpha" still get
// a fixed order: they fold equal with equal length, and "Alpha" comes first as 'A' < 'a'.
bool folded_less(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(fold(a[i]));
        const auto y = static_cast<unsigned char>(fold(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::vector<std::string> find_file_names(std::string_view mask) {
    // The mask is an 8-bit text; the folder and the names it finds are the file system's.
    const std::string fs_mask = platform::text::file_name_from_ansi(mask);
    const std::size_t slash = fs_mask.rfind('/');
    // "/x.PME" gives an empty folder here, which the next line turns into the root.
    std::string folder = slash == std::string::npos ? std::string(".") : fs_mask.substr(0, slash);
    if (folder.empty()) folder = "/";
    std::string pattern(slash == std::string::npos ? fs_mask : fs_mask.substr(slash + 1));
    // Without this fnmatch would demand a point in the name, so a name such as "notes" would be
    // missed.
    if (pattern == "*.*") pattern = "*";

    std::vector<std::string> names;
    // A mask ending in "/" has no pattern and lists nothing.
    if (pattern.empty()) return names;
    // closedir runs on every way out of the function, early returns and exceptions included.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Without FNM_PERIOD a leading "." is matched by a wildcard; FNM_NOESCAPE keeps a
        // backslash as a plain character.
        if (fnmatch(pattern.c_str(), entry->d_name, FNM_CASEFOLD | FNM_NOESCAPE) == 0)
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(), folded_less);
    return names;
}

std::vector<std::string> find_files(std::string_view mask) {
    std::vector<std::string> texts;
    for (const std::string& name : find_file_names(mask)) {
        if (auto text = platform::text::ansi_from_file_name(name)) texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace putils
