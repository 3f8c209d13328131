// Saves generation G of a document over PATH the way an editor saves (create, fill, commit),
// as a process of its own that the tests end at some moment.
//
//   cfb_save_child PATH G
// Exit 0 when saved, 1 when the save failed (the reason on stderr), 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/storage/cfb_file.h"
#include "platform/storage/tests/cfb_generations.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string path = argv[1];
    const auto generation = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    auto file = platform::storage::CompoundFile::create(path);
    if (!file) {
        std::fprintf(stderr, "%s\n", file.describe().c_str());
        return 1;
    }
    if (!cfb_test::fill_generation(*file, generation)) return 1;
    if (auto r = file->commit(); !r) {
        std::fprintf(stderr, "%s\n", r.describe().c_str());
        return 1;
    }
    return 0;
}
