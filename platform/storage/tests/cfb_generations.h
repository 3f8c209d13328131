// Documents of numbered generations, for the tests that end a save at some moment and then look
// at what is on disk: generation g is told from g - 1 by its contents alone, and each is large
// enough that a commit writes it in several chunks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/storage/cfb_file.h"

namespace cfb_test {

using Contents = std::map<std::string, std::vector<std::uint8_t>>;

// Bytes that differ from generation to generation.
inline std::vector<std::uint8_t> generation_bytes(std::size_t n, unsigned generation, unsigned salt) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * (generation + 1) + salt);
    return v;
}

// Streams by path ("Zor/Data").
inline Contents generation_contents(unsigned generation) {
    return {{"Zor/Data", generation_bytes(150'000 + 4096 * (generation % 5), generation, 1)},
            {"Zor/Text", generation_bytes(200 + generation % 7, generation, 2)}};
}

// Writes generation g into a new tree of `file`: storage "Zor" with the streams "Data" and "Text".
inline bool fill_generation(platform::storage::CompoundFile& file, unsigned generation) {
    auto zor = file.root().create_storage("Zor");
    if (!zor) return false;
    for (const auto& [path, bytes] : generation_contents(generation)) {
        auto stream = zor->create_stream(path.substr(4), true);
        if (!stream || !stream->write(bytes.data(), bytes.size())) return false;
    }
    return true;
}

// The streams of a storage tree by path.
inline Contents read_tree(const platform::storage::Storage& root, const std::string& prefix = "") {
    Contents c;
    for (const auto& e : root.enumerate()) {
        if (e.kind == platform::storage::ElementKind::stream) {
            auto stream = root.open_stream(e.name);
            c[prefix + e.name] = stream ? stream->read_all() : std::vector<std::uint8_t>{};
            continue;
        }
        if (auto sub = root.open_storage(e.name))
            for (auto& [name, bytes] : read_tree(*sub)) c[prefix + e.name + "/" + name] = std::move(bytes);
    }
    return c;
}

}  // namespace cfb_test
