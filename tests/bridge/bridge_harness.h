// SPDX-License-Identifier: MIT
// The bridge program run by a test: its stdin/stdout on a pseudo-terminal, a
// fake daemon on its socket, its settings file in the test's own folder.
// Shared by the program's end-to-end tests (TOLVANEX_BRIDGE_PROGRAM names it).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_daemon.h"
#include "framed.h"
#include "program_command.h"
#include "serial_line/line_texts.h"
#include "temp_dir.h"
#include "test_process.h"

namespace bridge_test {

using namespace test_support;

inline const std::string kBanner = TOLVANEX_BANNER;
// The reply text when the daemon cannot be reached (its CR LF is text).
inline const std::string kConnectionError = TOLVANEX_CONNECTION_ERROR;
// The remote devices in the field know these bytes: they never change.
static_assert(std::string_view(TOLVANEX_BANNER) == "TOLVANEX 1.2 $Revision: 1.26 $");
static_assert(std::string_view(TOLVANEX_CONNECTION_ERROR) == "ERROR Couldn't connect to zuzov\r\n");

// The fake daemon's answers, recognisable in the replies.
inline Reply catalogue(int, const DaemonMessage& request) {
    switch (request.code) {
        case REQ_GET_LIST_COUNT:
            return Reply::ok().params(0, 4);
        case REQ_GET_TRACK_COUNT:
            return Reply::ok().params(0, 0, 7);
        case REQ_GET_LIST_TEXT:
            return Reply::ok().text("list " + std::to_string(request.param1));
        case REQ_TEXT_QUERY_6:
            return Reply::ok().text("title");
        case REQ_TEXT_QUERY_7:
            return Reply::ok().text("artist");
        case REQ_VALUE_QUERY_16:
            return Reply::ok().params(0, 0, 0, 245);
        case REQ_TEXT_QUERY_14:
            return Reply::ok().text("album");
        case REQ_TEXT_QUERY_5:
            return Reply::ok().text("file.mp3");
        case REQ_GET_REVISION:
            return Reply::ok().text("zuzov 4.1");
        case REQ_VALUE_QUERY_52:
            return Reply::ok().params(3);
        case REQ_GET_STATUS:
            return Reply::ok().params(1, 2, 3, 40);
        default:
            return Reply::ok();
    }
}

// A bridge started in a fresh folder with its settings, and a daemon for it.
class Bridge {
  public:
    explicit Bridge(int version, bool with_daemon = true) : version_(version) {
        dir_.write("zerizar.ini", "serial_port_speed=38400\nserial_protocol_version=" +
                                      std::to_string(version) + "\n");
        if (with_daemon) {
            daemon_ = std::make_unique<FakeDaemon>("dozizuze");
            daemon_->set_responder(catalogue);
        }
        process_ = std::make_unique<Process>(on_terminal(program_command(TOLVANEX_BRIDGE_PROGRAM)));
    }

    // Waits for the banner and the registration.
    void expect_started() {
        EXPECT_EQ(process_->read_bytes(framed(kBanner, version_).size()),
                  framed(kBanner, version_));
        ASSERT_TRUE(daemon_->wait_for_records(0, 1));
        seen_ = 1;
    }

    // The records the daemon got since the last call.
    std::vector<DaemonMessage> new_records() {
        auto all = daemon_->records(0);
        std::vector<DaemonMessage> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    // What the peer receives for these reply texts, one frame each.
    std::string frames(const std::vector<std::string>& texts) const {
        std::string out;
        for (const auto& text : texts) out += framed(text, version_);
        return out;
    }

    // Sends `line` and reads the replies it must give.
    std::string exchange(const std::string& line, const std::vector<std::string>& replies) {
        process_->send(line);
        return process_->read_bytes(frames(replies).size());
    }

    FakeDaemon& daemon() { return *daemon_; }
    Process& process() { return *process_; }
    int version() const { return version_; }

  private:
    int version_;
    TempDir dir_;
    std::unique_ptr<FakeDaemon> daemon_;
    std::unique_ptr<Process> process_;
    size_t seen_ = 0;
};

}  // namespace bridge_test
