// SPDX-License-Identifier: MIT
// Preloaded into a program (LD_PRELOAD), counts every call that takes heap
// memory, including the C library's own (stdio buffers, strdup). The count is
// kept in the file named by the environment variable in allocation_count.h, as
// one 64-bit number in the machine's byte order, so that it can be read while
// the program is still running.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "allocation_count.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

uint64_t count_so_far = 0;
uint64_t* published = nullptr;

void count_one() {
    ++count_so_far;
    if (published) __atomic_store_n(published, count_so_far, __ATOMIC_RELAXED);
}

// Calls made before this runs (by the dynamic loader and the C library's start)
// are in count_so_far and published with the first store.
__attribute__((constructor)) void publish_count() {
    const char* path = std::getenv(test_support::allocation_count_variable);
    if (!path) return;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, sizeof(uint64_t)) == 0) {
        void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED) {
            published = static_cast<uint64_t*>(mapped);
            __atomic_store_n(published, count_so_far, __ATOMIC_RELAXED);
        }
    }
    close(fd);
}

bool valid_alignment(size_t alignment) {
    return alignment != 0 && (alignment & (alignment - 1)) == 0;
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    count_one();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    count_one();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    count_one();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    count_one();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    count_one();
    if (!valid_alignment(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept {
    count_one();
    if (!valid_alignment(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* taken = __libc_memalign(alignment, size);
    if (!taken) return ENOMEM;
    *block = taken;
    return 0;
}

}  // extern "C"
