/*
 * Builds a compound file in memory: the sector-based storage format with a FAT, a directory of
 * 128-byte entries and a mini stream. Its input is a tree of CompoundNode storages and streams.
 * make_compound_file flattens the tree into directory entries with sorted sibling chains and packs
 * streams under 4096 bytes into the mini stream. It then lays every part out in 512-byte sectors
 * with contiguous chains and writes header, FAT, directory, mini FAT, mini stream and large
 * streams into one zero-filled string. method_stream_bytes turns text lines into UTF-16
 * little-endian bytes for a stream's data.
 */
#include "driver/zorrun/tests/support/compound_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/com/text.h"

namespace zorrun_test {

namespace {

// Chain markers for FAT and mini FAT entries, and the id that marks no sibling or child in a
// directory entry.
constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
constexpr std::uint32_t free_sector = 0xFFFFFFFF;
constexpr std::uint32_t no_stream = 0xFFFFFFFF;
// Sizes in bytes: a regular sector, a mini stream unit, and the stream size from which a stream
// leaves the mini stream for its own sectors.
constexpr std::size_t sector = 512;
constexpr std::size_t mini = 64;
constexpr std::size_t cutoff = 4096;

// One directory entry before it is written: type 1 is a storage, 2 a stream and 5 the root; data
// points into the caller's node, and start and size are filled in once the stream is placed.
struct Flat {
    std::string name;
    std::uint8_t type = 0;
    std::uint32_t left = no_stream, right = no_stream, child = no_stream;
    const std::string* data = nullptr;
    std::uint32_t start = end_of_chain;
    std::uint64_t size = 0;
};

// Rounds up: 100 bytes in 64-byte units gives (100 + 63) / 64 = 2; 0 bytes gives 0.
std::size_t units(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    std::memcpy(s.data() + at, &v, 4);
}
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    std::memcpy(s.data() + at, &v, 2);
}

// The format's order of names: shorter first, then by upper case.
bool name_less(const std::string& a, const std::string& b) {
    // Example: "Zz" sorts before "Aaa" by length, and "data" against "DATA" gives false both ways.
    if (a.size() != b.size()) return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = static_cast<char>(std::toupper(static_cast<unsigned char>(a[i])));
        const char y = static_cast<char>(std::toupper(static_cast<unsigned char>(b[i])));
        if (x != y) return x < y;
    }
    return false;
}

// Appends the children of entry parent in sorted order. The first becomes the parent's child and
// each later one the right sibling of the one before, so every sibling list is a chain to the
// right with no left links. A storage's own children are appended right after it, before its later
// siblings, so ids follow a depth-first order.
void flatten(const std::vector<CompoundNode>& children, std::uint32_t parent, std::vector<Flat>& out) {
    std::vector<const CompoundNode*> sorted;
    for (const auto& c : children) sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return name_less(a->name, b->name); });
    std::uint32_t previous = no_stream;
    for (const CompoundNode* c : sorted) {
        // The id is the index the entry gets once pushed; out[parent] and out[previous] are
        // reached by index because push_back may reallocate.
        const auto id = static_cast<std::uint32_t>(out.size());
        Flat f;
        f.name = c->name;
        f.type = c->storage ? 1 : 2;
        if (!c->storage) {
            f.data = &c->data;
            f.size = c->data.size();
        }
        out.push_back(f);
        if (previous == no_stream) {
            out[parent].child = id;
        } else {
            out[previous].right = id;
        }
        previous = id;
        if (c->storage) flatten(c->children, id, out);
    }
}

// The streams under the cutoff, one after another in 64-byte units, and their chains.
struct MiniStream {
    std::string bytes;
    // Mini FAT: entry i gives the unit after unit i of the same stream, or end_of_chain.
    std::vector<std::uint32_t> fat;
};

// Places each small stream in the mini stream; the large ones are left in `large`.
MiniStream place_small_streams(std::vector<Flat>& entries, std::vector<Flat*>& large) {
    MiniStream small;
    for (Flat& e : entries) {
        // Storages, the root and empty streams take no room and keep start end_of_chain; a stream
        // of exactly 4096 bytes already counts as large.
        if (e.type != 2 || e.size == 0) continue;
        if (e.size >= cutoff) {
            large.push_back(&e);
            continue;
        }
        const auto first = static_cast<std::uint32_t>(small.fat.size());
        // Example: a 100-byte stream placed when the mini FAT holds 3 entries gets units 3 and 4,
        // with entries 4 and end_of_chain, and its bytes are padded with zeros to 128.
        const std::size_t n = units(e.size, mini);
        for (std::size_t i = 0; i < n; ++i)
            small.fat.push_back(i + 1 < n ? first + static_cast<std::uint32_t>(i) + 1 : end_of_chain);
        e.start = first;
        std::string padded = *e.data;
        padded.resize(n * mini, '\0');
        small.bytes += padded;
    }
    return small;
}

// Where each part of the file goes, in sectors, and the FAT that chains them.
struct Layout {
    // Starts at 1; lay_out only ever raises it.
    std::size_t fat_sectors = 1;
    std::size_t directory_sectors = 0;
    std::size_t mini_fat_sectors = 0;
    std::size_t mini_stream_sectors = 0;
    std::size_t total = 0;
    std::uint32_t first_directory = end_of_chain;
    std::uint32_t first_mini_fat = end_of_chain;
    std::uint32_t first_mini_stream = end_of_chain;
    std::vector<std::uint32_t> fat;
};

// The FAT sectors first, then the directory, the mini FAT, the mini stream and each large
// stream (whose start it sets).
Layout lay_out(std::size_t entry_count, const MiniStream& small, const std::vector<Flat*>& large) {
    Layout l;
    // Each directory entry takes 128 bytes, four to a sector, and each mini FAT entry 4 bytes.
    l.directory_sectors = units(entry_count * 128, sector);
    l.mini_fat_sectors = units(small.fat.size() * 4, sector);
    l.mini_stream_sectors = units(small.bytes.size(), sector);
    std::size_t large_sectors = 0;
    for (Flat* e : large) large_sectors += units(e->size, sector);
    const std::size_t others =
        l.directory_sectors + l.mini_fat_sectors + l.mini_stream_sectors + large_sectors;
    while (l.fat_sectors * (sector / 4) < l.fat_sectors + others) ++l.fat_sectors;
    l.total = l.fat_sectors + others;

    l.fat.assign(l.fat_sectors * (sector / 4), free_sector);
    std::size_t next = 0;
    // Hands out count sectors from next as one contiguous chain and returns the first; zero
    // sectors return end_of_chain, the value then written for an absent part.
    const auto allocate = [&](std::size_t count) -> std::uint32_t {
        if (count == 0) return end_of_chain;
        const auto first = static_cast<std::uint32_t>(next);
        for (std::size_t i = 0; i < count; ++i, ++next)
            l.fat[next] = i + 1 < count ? static_cast<std::uint32_t>(next + 1) : end_of_chain;
        return first;
    };
    // The FAT's own sectors come first and are marked fat_sector rather than chained, so the
    // header can list them as sectors 0, 1 and so on.
    for (std::size_t i = 0; i < l.fat_sectors; ++i) l.fat[next++] = fat_sector;
    l.first_directory = allocate(l.directory_sectors);
    l.first_mini_fat = allocate(l.mini_fat_sectors);
    l.first_mini_stream = allocate(l.mini_stream_sectors);
    // Each large stream's start is set here, through the pointers into the entries, and the
    // directory later writes it.
    for (Flat* e : large) e->start = allocate(units(e->size, sector));
    return l;
}

// The byte offset of a sector: the header takes the first sector's room.
std::size_t sector_offset(std::size_t s) {
    // Sector 0 starts at byte 512, sector 3 at byte 2048.
    return (s + 1) * sector;
}

// The fields up to 0x20 are constants; the rest carry the FAT sector count, the first directory
// sector, the cutoff, the mini FAT start and count, and the FAT's own sector numbers.
void write_header(std::string& file, const Layout& l) {
    const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), signature, 8);
    put16(file, 0x18, 0x3E);
    put16(file, 0x1A, 3);
    put16(file, 0x1C, 0xFFFE);
    put16(file, 0x1E, 9);
    put16(file, 0x20, 6);
    put32(file, 0x2C, static_cast<std::uint32_t>(l.fat_sectors));
    put32(file, 0x30, l.first_directory);
    put32(file, 0x38, cutoff);
    put32(file, 0x3C, l.mini_fat_sectors ? l.first_mini_fat : end_of_chain);
    put32(file, 0x40, static_cast<std::uint32_t>(l.mini_fat_sectors));
    put32(file, 0x44, end_of_chain);
    put32(file, 0x48, 0);
    // The header lists at most 109 FAT sectors; the unused slots are marked free_sector.
    for (std::size_t i = 0; i < 109; ++i)
        put32(file, 0x4C + 4 * i, i < l.fat_sectors ? static_cast<std::uint32_t>(i) : free_sector);
}

void write_directory(std::string& file, const std::vector<Flat>& entries, const Layout& l) {
    const std::size_t dir = sector_offset(l.first_directory);
    // Every slot of the directory's sectors is written: slots past the last entry keep zero bytes
    // and get no_stream for left, right and child.
    for (std::size_t i = 0; i < l.directory_sectors * (sector / 128); ++i) {
        const std::size_t o = dir + 128 * i;
        if (i >= entries.size()) {
            put32(file, o + 0x44, no_stream);
            put32(file, o + 0x48, no_stream);
            put32(file, o + 0x4C, no_stream);
            continue;
        }
        const Flat& e = entries[i];
        const std::u16string name = platform::com::utf16_from_cp1252(e.name);
        // The name is copied as UTF-16 code units, and its stored length counts a terminating
        // zero: "Data" gives (4 + 1) * 2 = 10.
        std::memcpy(file.data() + o, name.data(), name.size() * 2);
        put16(file, o + 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
        file[o + 0x42] = static_cast<char>(e.type);
        file[o + 0x43] = 1;  // black
        put32(file, o + 0x44, e.left);
        put32(file, o + 0x48, e.right);
        put32(file, o + 0x4C, e.child);
        put32(file, o + 0x74, e.start);
        put32(file, o + 0x78, static_cast<std::uint32_t>(e.size));
    }
}

}  // namespace

// Example: for one 28-byte stream the entries are the root and the stream, and lay_out gives one
// sector each for FAT, directory, mini FAT and mini stream, so the file is (4 + 1) * 512 = 2560
// bytes.
std::string make_compound_file(const std::vector<CompoundNode>& top) {
    std::vector<Flat> entries(1);
    entries[0].name = "Root Entry";
    entries[0].type = 5;
    flatten(top, 0, entries);

    std::vector<Flat*> large;
    // The small streams are placed first because the layout needs the mini stream's size and the
    // list of large streams; after this the entries vector must not grow, since large holds
    // pointers into it.
    const MiniStream small = place_small_streams(entries, large);
    const Layout l = lay_out(entries.size(), small, large);
    // The root entry's start and size locate the mini stream inside the regular sectors.
    entries[0].start = l.first_mini_stream;
    entries[0].size = small.bytes.size();

    // One sector more than total for the header; all unwritten bytes stay zero.
    std::string file((l.total + 1) * sector, '\0');
    write_header(file, l);
    for (std::size_t i = 0; i < l.fat.size(); ++i) put32(file, sector_offset(0) + 4 * i, l.fat[i]);
    write_directory(file, entries, l);
    // The mini FAT's last sector is padded with free_sector entries.
    for (std::size_t i = 0; i < l.mini_fat_sectors * (sector / 4); ++i)
        put32(file, sector_offset(l.first_mini_fat) + 4 * i,
              i < small.fat.size() ? small.fat[i] : free_sector);
    if (!small.bytes.empty())
        std::memcpy(file.data() + sector_offset(l.first_mini_stream), small.bytes.data(), small.bytes.size());
    // Large streams are copied unpadded; the zero-filled string already supplies the rest of their
    // last sector.
    for (Flat* e : large)
        std::memcpy(file.data() + sector_offset(e->start), e->data->data(), e->data->size());
    return file;
}

// Each line gets CRLF and becomes UTF-16 with the low byte first: "10ul" gives 6 code units, 12
// bytes.
std::string method_stream_bytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        const std::u16string wide = platform::com::utf16_from_cp1252(line + "\r\n");
        for (char16_t c : wide) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
    }
    return bytes;
}

}  // namespace zorrun_test
