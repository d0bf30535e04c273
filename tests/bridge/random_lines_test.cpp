// SPDX-License-Identifier: MIT
// 100,000 random lines through the bridge program against the simulated daemon,
// on a pipe (a terminal would turn control characters into signals): the
// program survives, its memory stays flat, and every piece of a line that asks
// for a reply gets exactly one well-formed frame, in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands.h"
#include "framed.h"
#include "os/resident_memory.h"
#include "program_command.h"
#include "sim_process.h"
#include "temp_dir.h"
#include "test_process.h"

using namespace test_support;

namespace {

constexpr size_t kPiece = 1023;  // the program reads at most this much as one command

#ifdef TOLVANEX_SANITIZED_PROGRAM
constexpr bool kMeasuresOwnMemory = false;  // the sanitizer's runtime grows beside it
#else
constexpr bool kMeasuresOwnMemory = true;
#endif

// What the reply to a piece must look like; `none` for the commands that send none.
enum class ReplyShape { none, invalid, number, status, track_info, any_text };

// The replies with a form to check; every other reply may be any text.
ReplyShape reply_shape(const bridge::CommandSummary& command) {
    if (!command.replies) return ReplyShape::none;
    if (command.word == "NUMLIST" || command.word == "NUMTRACK") return ReplyShape::number;
    if (command.word == "STATUS") return ReplyShape::status;
    if (command.word == "TRACKINFO") return ReplyShape::track_info;
    return ReplyShape::any_text;
}

ReplyShape shape_of(std::string_view piece) {
    for (const bridge::CommandSummary& command : bridge::serial_commands()) {
        if (piece.size() < command.word.size()) continue;
        const bool match = std::equal(
            command.word.begin(), command.word.end(), piece.begin(),
            [](char a, char b) { return a == std::toupper(static_cast<unsigned char>(b)); });
        if (match) return reply_shape(command);
    }
    return ReplyShape::invalid;
}

bool has_shape(const std::string& text, ReplyShape shape) {
    switch (shape) {
        case ReplyShape::invalid:
            return text == "Invalid command";
        case ReplyShape::number: {
            const std::string digits = text.substr(text[0] == '-' ? 1 : 0);
            return !digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit);
        }
        case ReplyShape::status:
            return text.size() > 2 && std::string_view("SPF").find(text[0]) != std::string::npos &&
                   text[1] == ' ';
        case ReplyShape::track_info:
            return std::count(text.begin(), text.end(), '|') >= 4;
        case ReplyShape::any_text:
        case ReplyShape::none:
            return true;
    }
    return false;
}

// Lines of every kind: commands with random arguments, printable noise, binary
// bytes (never a line end), and lines longer than one piece.
class LineMaker {
  public:
    std::string next() {
        std::string line;
        switch (pick(10)) {
            case 0:
            case 1:
            case 2:
                line = command();
                break;
            case 3:
            case 4:
            case 5:
                line = bytes(pick(80), 0x20, 0x7e);
                break;
            case 6:
            case 7:
                line = bytes(pick(200), 0x00, 0xff);
                break;
            case 8:
                line = bytes(500 + pick(2500), 0x20, 0x7e);
                break;
            default:
                line = command() + bytes(pick(1200), 0x00, 0xff);
        }
        return line + '\n';
    }

  private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    std::string bytes(size_t count, int low, int high) {
        std::uniform_int_distribution<int> byte(low, high);
        std::string out;
        while (out.size() < count) {
            const char c = static_cast<char>(byte(random_));
            if (c != '\n') out += c;
        }
        return out;
    }

    std::string command() {
        const auto commands = bridge::serial_commands();
        std::string word(commands[pick(commands.size())].word);
        for (char& c : word) {
            if (pick(4) == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return word + bytes(pick(12), ' ', '9');  // blanks, signs and digits among others
    }

    std::mt19937 random_{20240611};
};

// The frames the program has written (framing 1), checked and counted as they
// come: each must be the builder's frame of the text it carries, which holds
// exactly when its length bytes, checksum and line end are right (a framed
// text never has 10 or 13 bytes, so building it again adds no padding).
class FrameReader {
  public:
    explicit FrameReader(Process& program) : program_(program) {}

    // Reads until `count` more frames have come; false when the output ends first.
    bool read_frames(const std::vector<ReplyShape>& shapes) {
        for (const ReplyShape shape : shapes) {
            std::string text;
            if (!next(text)) return false;
            EXPECT_TRUE(has_shape(text, shape)) << "reply " << frames_ << ": " << text;
            ++frames_;
        }
        return true;
    }

  private:
    bool next(std::string& text) {
        for (;;) {
            if (pending_.size() >= 2) {
                const size_t length = static_cast<unsigned char>(pending_[0]) +
                                      256 * size_t{static_cast<unsigned char>(pending_[1])};
                const size_t size = 2 + length + 3;  // length bytes, text, checksum, CR LF
                if (pending_.size() >= size) {
                    text = pending_.substr(2, length);
                    EXPECT_EQ(pending_.substr(0, size), framed(text, 1)) << "frame " << frames_;
                    pending_.erase(0, size);
                    if (text.size() == 11 || text.size() == 14) text.pop_back();  // padding
                    return true;
                }
            }
            const std::string more = program_.read_line();
            if (more.empty()) return false;
            pending_ += more;
        }
    }

    Process& program_;
    std::string pending_;
    size_t frames_ = 0;
};

// Sends `count` lines from a writer thread while the frames are read here.
void serve_lines(Process& program, FrameReader& frames, LineMaker& maker, size_t count) {
    std::string input;
    std::vector<ReplyShape> expected;
    for (size_t i = 0; i < count; ++i) {
        const std::string line = maker.next();
        for (size_t at = 0; at < line.size(); at += kPiece) {
            const ReplyShape shape = shape_of(std::string_view(line).substr(at, kPiece));
            if (shape != ReplyShape::none) expected.push_back(shape);
        }
        input += line;
    }
    std::thread writer([&] { EXPECT_TRUE(program.send(input)); });
    EXPECT_TRUE(frames.read_frames(expected)) << "the output ended early";
    writer.join();
}

TEST(RandomLines, SurvivesWithFlatMemoryAndOneReplyEach) {
    TempDir dir;
    dir.write("zerizar.ini", "serial_protocol_version=1\n");
    std::vector<std::string> sim_command = program_command(ZUZOV_SIM_PATH);
    sim_command.insert(sim_command.end(), {"--socket", dir.file("dozizuze"), "--seed", "7"});
    Process sim(on_terminal(sim_command));
    ASSERT_TRUE(simulator_test::wait_until_answering(dir.file("dozizuze")));

    Process program(piped(program_command(TOLVANEX_BRIDGE_PROGRAM)));
    FrameReader frames(program);
    ASSERT_TRUE(frames.read_frames({ReplyShape::any_text}));  // the banner
    LineMaker maker;
    serve_lines(program, frames, maker, 1'000);
    const os::ResidentMemory early = os::resident_memory(program.pid());
    serve_lines(program, frames, maker, 99'000);
    const os::ResidentMemory late = os::resident_memory(program.pid());

    EXPECT_EQ(kill(program.pid(), 0), 0) << "the program has ended";
    EXPECT_GT(early.peak_kib, 0);
    if (!kMeasuresOwnMemory) return;
    // Flat: a few pages of slack for the stack and the C library, no growth per line.
    EXPECT_LE(late.peak_kib, early.peak_kib + 64);
    EXPECT_LE(late.now_kib, early.now_kib + 64);
}

}  // namespace
