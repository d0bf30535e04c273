// SPDX-License-Identifier: MIT
// One command line through bridge::handle_command, against an in-process
// double of the daemon on a socketpair that answers every request (or hangs
// up where the input says). Checks: the requests the line sends, exactly one
// well-formed reply frame for the lines that ask for one and none for the
// others (in framing 0 a frame of one line), and the exact reply of the
// commands whose answer is easy to foresee.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "channel.h"
#include "commands.h"
#include "decimal.h"
#include "framed.h"
#include "fuzz_check.h"
#include "os/exact_io.h"
#include "os/unique_fd.h"
#include "reply.h"

using namespace tolvanex;
using test_support::framed;

namespace {

// The input: four bytes that shape the daemon's answers, then the line.
struct Script {
    int version;          // framing of the replies, 0 or 1
    size_t hang_up_at;    // the daemon hangs up on this request (1-based); 0: never
    uint8_t status_bits;  // reply n has status 100 when bit n % 8 is set, else 99
    size_t text_length;   // of every reply text; 512: no NUL at all
    int32_t param;        // reply n carries param * (n + 1) in every parameter
    bool line_ends;       // every reply text starts with CR or LF
};

Script script_of(const uint8_t* header) {
    return {header[0] & 1,
            static_cast<size_t>((header[0] >> 1) & 7),
            header[1],
            header[2] == 255 ? size_t{DAEMON_TEXT_SIZE} : size_t{header[2]} * 2,
            static_cast<int8_t>(header[3]),
            ((header[0] >> 4) & 1) != 0};
}

// Serves the daemon's end of the control channel on its own thread.
class DaemonDouble {
  public:
    explicit DaemonDouble(const Script& script) : script_(script) {
        int ends[2];
        FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
        slot(Channel::control) = ends[0];
        daemon_end_.reset(ends[1]);
        thread_ = std::thread([this] { serve(); });
    }

    // The client's end closes (if the bridge has not closed it), the daemon sees it.
    void finish() {
        drop(Channel::control);
        thread_.join();
        daemon_end_.reset();
    }

    const std::vector<DaemonMessage>& requests() const { return requests_; }
    const std::vector<DaemonMessage>& replies() const { return replies_; }

  private:
    void serve() {
        DaemonMessage request;
        while (os::read_exactly(daemon_end_.get(), &request, sizeof request)) {
            requests_.push_back(request);
            if (requests_.size() == script_.hang_up_at) {
                shutdown(daemon_end_.get(), SHUT_RDWR);
                return;
            }
            replies_.push_back(reply_to(request, replies_.size()));
            FUZZ_CHECK(os::write_all(daemon_end_.get(), &replies_.back(), sizeof(DaemonMessage)));
        }
    }

    DaemonMessage reply_to(const DaemonMessage& request, size_t n) const {
        DaemonMessage reply{};
        reply.code = request.code;
        reply.status = (script_.status_bits >> (n % 8)) & 1 ? DAEMON_STATUS_OK : 99;
        const auto param = static_cast<int32_t>(script_.param * static_cast<int32_t>(n + 1));
        reply.param0 = reply.param1 = reply.param2 = reply.param3 = param;
        std::memset(reply.text, static_cast<int>('a' + n % 26), script_.text_length);
        if (script_.line_ends && script_.text_length > 0) reply.text[0] = n % 2 ? '\r' : '\n';
        return reply;
    }

    Script script_;
    os::UniqueFd daemon_end_;
    std::vector<DaemonMessage> requests_;
    std::vector<DaemonMessage> replies_;
    std::thread thread_;
};

struct Expected {
    bool replies = true;
    std::vector<int32_t> codes;
};

bool begins_with(std::string_view line, std::string_view word) {
    if (line.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != word[i]) return false;
    }
    return true;
}

// The request codes each command sends, in its order (MODE's depends on its
// number): the oracle for the requests. The words and whether each replies
// come from the bridge's catalogue, which must agree on the counts.
std::vector<int32_t> codes_of(std::string_view word, std::string_view line) {
    const int32_t mode = bridge::decimal_at(line, 5);
    const std::pair<std::string_view, std::vector<int32_t>> codes[] = {
        {"NUMLIST", {1}},
        {"PLST", {3}},
        {"NUMTRACK", {2}},
        {"TRACKINFO", {6, 7, 16, 14, 5}},
        {"PLAY ", {9}},
        {"PLAYFILE ", {11}},
        {"STOP", {10}},
        {"STATUS", {8, 52}},
        {"RANDOFF", {25}},
        {"RANDALL", {24}},
        {"RANDDISK", {23}},
        {"GETREV", {35}},
        {"MODE", {mode >= 1 && mode <= 3 ? 44 + mode : 44}},
    };
    for (const auto& [known, its_codes] : codes) {
        if (known == word) return its_codes;
    }
    FUZZ_CHECK(!"a command of the catalogue without codes here");
    return {};
}

Expected expected_for(std::string_view line) {
    for (const bridge::CommandSummary& command : bridge::serial_commands()) {
        if (!begins_with(line, command.word)) continue;
        std::vector<int32_t> codes = codes_of(command.word, line);
        FUZZ_CHECK(codes.size() == static_cast<size_t>(command.requests));
        return {command.replies, std::move(codes)};
    }
    return {};
}

int captured_output = -1;

std::string take_output() {
    std::string out;
    char buffer[8192];
    for (ssize_t n; (n = read(captured_output, buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Checks that `out` is exactly one frame: the builder's frame of the text it
// carries (a framed text never has 10 or 13 bytes, so framing it again adds no
// padding). In framing 0 that text holds no line end, or it would be two.
void check_one_frame(const std::string& out, int version) {
    const size_t around = version == 0 ? 2 : 5;
    FUZZ_CHECK(out.size() >= around);
    const std::string text = out.substr(version == 0 ? 0 : 2, out.size() - around);
    FUZZ_CHECK(out == framed(text, version));
    if (version == 0) FUZZ_CHECK(text.find_first_of("\r\n") == std::string::npos);
}

// The first reply's text as the bridge shows it (in framing 0 with its line
// ends as blanks), or "(null)" without one.
std::string shown_text(const DaemonDouble& daemon, int version) {
    if (daemon.replies().empty() || daemon.replies()[0].status != DAEMON_STATUS_OK) {
        return "(null)";
    }
    const char* text = daemon.replies()[0].text;
    std::string shown(text, strnlen(text, DAEMON_TEXT_SIZE - 1));
    if (version == 0)
        std::replace_if(
            shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return shown;
}

// For the commands whose answer follows from the daemon's first reply alone.
void check_known_reply(std::string_view line, const DaemonDouble& daemon, const std::string& out,
                       int version) {
    if (begins_with(line, "NUMLIST")) {
        const bool ok = !daemon.replies().empty() && daemon.replies()[0].status == DAEMON_STATUS_OK;
        const int32_t count = ok ? daemon.replies()[0].param1 : -1;
        FUZZ_CHECK(out == framed(std::to_string(count), version));
    } else if (begins_with(line, "PLST") || begins_with(line, "GETREV")) {
        FUZZ_CHECK(out == framed(shown_text(daemon, version), version));
    } else if (expected_for(line).codes.empty()) {
        FUZZ_CHECK(out == framed("Invalid command", version));
    }
}

void check_requests(const DaemonDouble& daemon, const Expected& expected, const Script& script) {
    const size_t sent = script.hang_up_at == 0 ? expected.codes.size()
                                               : std::min(expected.codes.size(), script.hang_up_at);
    FUZZ_CHECK(daemon.requests().size() == sent);
    for (size_t i = 0; i < sent; ++i) {
        const DaemonMessage& request = daemon.requests()[i];
        FUZZ_CHECK(request.code == expected.codes[i]);
        FUZZ_CHECK(request.status == 0);
        const size_t length = strnlen(request.text, DAEMON_TEXT_SIZE);
        FUZZ_CHECK(length < DAEMON_TEXT_SIZE);
        FUZZ_CHECK(std::all_of(request.text + length, request.text + DAEMON_TEXT_SIZE,
                               [](char c) { return c == '\0'; }));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Replies go to descriptor 1: make it a pipe that the target reads back.
    int ends[2];
    FUZZ_CHECK(pipe2(ends, O_CLOEXEC) == 0);
    FUZZ_CHECK(fcntl(ends[0], F_SETFL, O_NONBLOCK) == 0);
    FUZZ_CHECK(dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO);
    close(ends[1]);
    captured_output = ends[0];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 4;
    if (size < kHeader) return 0;
    const Script script = script_of(data);
    const std::string_view line = fuzz::text_of(data + kHeader, size - kHeader);
    static bridge::BridgeState state;

    DaemonDouble daemon(script);
    bridge::handle_command(line, state, script.version);
    daemon.finish();

    const Expected expected = expected_for(line);
    check_requests(daemon, expected, script);
    FUZZ_CHECK(std::memchr(state.path, '\0', sizeof state.path) != nullptr);
    const std::string out = take_output();
    if (!expected.replies) {
        FUZZ_CHECK(out.empty());
        return 0;
    }
    check_one_frame(out, script.version);
    check_known_reply(line, daemon, out, script.version);
    return 0;
}
