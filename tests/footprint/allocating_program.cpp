// SPDX-License-Identifier: MIT
// allocating_program KIND COUNT: makes COUNT heap allocations of the kind
// named, keeps them all, writes "ready", and exits 0 when its input ends.
// Exits 2 on a kind it does not know.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr int max_count = 64;
void* kept[max_count];
FILE* opened[max_count];

bool allocate(std::string_view kind, int i) {
    if (kind == "malloc") {
        kept[i] = std::malloc(16);
    } else if (kind == "calloc") {
        kept[i] = std::calloc(4, 4);
    } else if (kind == "realloc") {  // one block, grown each time
        kept[0] = std::realloc(kept[0], 64 * static_cast<size_t>(i + 1));
    } else if (kind == "new") {
        kept[i] = new char[16];
    } else if (kind == "aligned_alloc") {
        kept[i] = std::aligned_alloc(64, 64);
    } else if (kind == "posix_memalign") {
        if (posix_memalign(&kept[i], 64, 64) != 0) kept[i] = nullptr;
    } else if (kind == "strdup") {
        kept[i] = strdup("inside the C library");
    } else if (kind == "fopen") {
        opened[i] = std::fopen("/dev/null", "r");
        return opened[i] != nullptr;
    } else {
        return false;
    }
    return kept[kind == "realloc" ? 0 : i] != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int count = std::atoi(argv[2]);
    if (count < 0 || count > max_count) return 2;
    for (int i = 0; i < count; ++i) {
        if (!allocate(argv[1], i)) return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    // Raw reads: a stdio read would allocate its buffer while the count is read.
    char chunk[64];
    while (read(0, chunk, sizeof chunk) > 0) {
    }
    return 0;
}
