// SPDX-License-Identifier: MIT
#include "allocation_count.h"

#include <fstream>

#ifndef ALLOC_COUNTER_LIBRARY
#error "ALLOC_COUNTER_LIBRARY must name the allocation counter's file"
#endif

namespace test_support {

std::vector<std::string> counting_environment(const std::string& count_file) {
    return {std::string("LD_PRELOAD=") + ALLOC_COUNTER_LIBRARY,
            std::string(allocation_count_variable) + "=" + count_file};
}

std::optional<uint64_t> read_allocation_count(const std::string& count_file) {
    std::ifstream in(count_file, std::ios::binary);
    uint64_t count = 0;
    // A missing file and one shorter than eight bytes both fail here.
    if (!in.read(reinterpret_cast<char*>(&count), sizeof count)) return std::nullopt;
    return count;
}

}  // namespace test_support
