// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "program_command.h"
#include "temp_dir.h"
#include "test_process.h"

namespace simulator_test {

// Whether something accepts connections on `path`; waiting until it does.
bool answers(const std::string& path);
bool wait_until_answering(const std::string& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

// zuzov-sim run by a test in a fresh temporary working folder, serving
// "dozizuze" there, where the test builds of the client library and of the
// bridge look.
class SimProcessTest : public ::testing::Test {
  protected:
    // Starts the simulator on the folder's socket with these further options;
    // false when it does not come to answer.
    bool start(const std::vector<std::string>& options = {"--seed", "3"}) {
        std::vector<std::string> arguments = {"--socket", socket_path()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sim = run(arguments);
        return wait_until_answering(socket_path());
    }

    // zuzov-sim with exactly these arguments.
    static std::unique_ptr<test_support::Process> run(const std::vector<std::string>& arguments) {
        std::vector<std::string> command = test_support::program_command(ZUZOV_SIM_PATH);
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<test_support::Process>(test_support::on_terminal(command));
    }

    std::string socket_path() const { return dir.file("dozizuze"); }

    test_support::TempDir dir;
    std::unique_ptr<test_support::Process> sim;
};

}  // namespace simulator_test
