// SPDX-License-Identifier: MIT
#include "program_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "os/process.h"

// The emulator's and the wrapper's words as string literals separated by
// commas, set by the build (CMAKE_CROSSCOMPILING_EMULATOR, TOLVANEX_TEST_WRAPPER);
// empty when there is none.
#if !defined(TOLVANEX_PROGRAM_EMULATOR) || !defined(TOLVANEX_PROGRAM_WRAPPER)
#error "TOLVANEX_PROGRAM_EMULATOR and TOLVANEX_PROGRAM_WRAPPER must be defined by the build"
#endif

namespace test_support {
namespace {

const std::vector<std::string>& wrapper_words() {
    static const std::vector<std::string> words{TOLVANEX_PROGRAM_WRAPPER};
    return words;
}

std::optional<std::string> report_path(pid_t pid) {
    constexpr std::string_view kLogOption = "--log-file=";
    for (const std::string& word : wrapper_words()) {
        if (!word.starts_with(kLogOption)) continue;
        std::string path = word.substr(kLogOption.size());
        if (const size_t at = path.find("%p"); at != std::string::npos) {
            path.replace(at, 2, std::to_string(pid));
        }
        return path;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> program_command(const std::string& path) {
    std::vector<std::string> words = wrapper_words();
    const std::vector<std::string> emulator{TOLVANEX_PROGRAM_EMULATOR};
    words.insert(words.end(), emulator.begin(), emulator.end());
    words.push_back(path);
    return words;
}

int end_program(pid_t pid) {
    // valgrind's leak check on the way out takes a few seconds; the bound only
    // keeps a program that ignores SIGTERM from holding the test up for ever.
    return os::end_process(pid, std::chrono::seconds(30));
}

void expect_clean_wrapper_report(pid_t pid) {
    const std::optional<std::string> path = report_path(pid);
    if (!path) return;
    std::ifstream file(*path);
    if (!file) return;  // not started through the wrapper
    std::ostringstream contents;
    contents << file.rdbuf();
    const std::string report = contents.str();
    if (report.find("ERROR SUMMARY: 0 errors") != std::string::npos) {
        std::remove(path->c_str());
        return;
    }
    ADD_FAILURE() << "the wrapper found errors in process " << pid << " (or did not finish its "
                  << "report), " << *path << ":\n"
                  << report;
}

}  // namespace test_support
