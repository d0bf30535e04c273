// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Names the file in which the preloaded allocation counter keeps its count.
inline constexpr char allocation_count_variable[] = "TOLVANEX_ALLOC_COUNT_FILE";

// The environment entries that make a started program count its heap
// allocations into `count_file`.
std::vector<std::string> counting_environment(const std::string& count_file);

// The number of allocations the counted program has made so far; none when
// `count_file` holds no count (the counter was not loaded).
std::optional<uint64_t> read_allocation_count(const std::string& count_file);

}  // namespace test_support
