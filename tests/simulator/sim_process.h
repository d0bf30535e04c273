#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "unique_fd.h"

namespace simulator_test {

// zuzov-sim started on "dozizuze" in a fresh temporary working folder, where
// the test build of the client library looks; its output goes to files there.
class SimProcessTest : public ::testing::Test {
  protected:
    // Starts the simulator with these options besides --socket; false when it
    // does not answer.
    bool start(std::vector<std::string> options = {"--seed", "3"}) {
        std::vector<std::string> arguments = {ZUZOV_SIM_PATH, "--socket", socket_path()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        sim = run(arguments);
        return wait_until_answering(socket_path());
    }

    // Runs zuzov-sim with exactly these arguments, output into out.txt and err.txt.
    std::unique_ptr<ChildProcess> run(std::vector<std::string> arguments) {
        stdout_file = test_support::UniqueFd(
            open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        stderr_file = test_support::UniqueFd(
            open(dir.file("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        ChildProcess::Setup setup;
        setup.arguments = std::move(arguments);
        setup.stdout_fd = stdout_file.get();
        setup.stderr_fd = stderr_file.get();
        return std::make_unique<ChildProcess>(setup);
    }

    std::string socket_path() const { return dir.file("dozizuze"); }
    std::string out() const { return file_text(dir.file("out.txt")); }
    std::string err() const { return file_text(dir.file("err.txt")); }

    test_support::TempDir dir;
    test_support::UniqueFd stdout_file, stderr_file;
    std::unique_ptr<ChildProcess> sim;
};

}  // namespace simulator_test
