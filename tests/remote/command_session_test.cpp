// SPDX-License-Identifier: MIT
// The session helper over a scripted line: a bridge model that matches lines
// with the bridge's own command table and frames its answers with the
// bridge's own frame builder, and the ways a line and a bridge go wrong.
#include "command_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "framed.h"
#include "line_texts.h"

namespace {

using test_support::framed;

constexpr uint16_t kReplyMs = 100;
constexpr uint16_t kQuietMs = 20;
constexpr uint32_t kLatencyMs = 2;  // the bridge's answer after a line end

// What the modelled player answers, by command word and first number.
std::string answer(std::string_view line) {
    const bridge::ParsedLine parsed = bridge::parse_line(line);
    if (parsed.command < 0) return TOLVANEX_INVALID_COMMAND;
    const std::string_view word = bridge::serial_commands()[parsed.command].word;
    const int32_t number = parsed.arguments.numbers[0];
    static const std::vector<std::string> names = {"(null)", "Alpha Morning", "Beta Road",
                                                   "Gamma Jazz"};
    if (word == "NUMLIST") return "3";
    if (word == "NUMTRACK") return number == 1 ? "2" : "-1";
    if (word == "PLST") return names[number >= 1 && number <= 3 ? number : 0];
    if (word == "STATUS") return "S 50 0 0 0";
    if (word == "GETREV") return "zuzov 2.7";
    if (word == "TRACKINFO") return "Dawn|Ann|211|Alpha Morning|/music/a.mp3";
    ADD_FAILURE() << "no answer for " << line;
    return {};
}

// What goes wrong, keyed by the number of the line the bridge reads (0 is
// the first) or of the line the device sends.
struct Faults {
    bool banner_late = false;                   // the banner waits for the device's first line
    std::set<int> restart_before{};             // the bridge restarts with this line queued
    uint32_t outage_ms = 0;                     // ... and is gone this long
    std::set<int> unasked_before{};             // an "Invalid command" before this line's answer
    std::set<int> split_sent{};                 // a line end in the middle of this sent line
    std::set<int> spoiled_reply{};              // one byte of this line's answer changed
    std::set<int> silent{};                     // no answer to this line
    std::set<int> late{};                       // this line's answer comes after reply_ms
    std::set<int> connection_error{};           // the bridge cannot reach the player instead
    std::optional<std::string> fixed_answer{};  // every command answered with this text
};

// The line and the bridge behind it, in simulated milliseconds.
class ScriptedLine {
  public:
    ScriptedLine(int framing, Faults faults) : framing_(framing), faults_(std::move(faults)) {
        if (!faults_.banner_late) put(now_, TOLVANEX_BANNER);
    }

    void send(std::string_view bytes) {
        for (const char byte : bytes) {
            if (byte != '\r') {
                current_sent_ += byte;
                continue;
            }
            if (faults_.split_sent.contains(sent_lines_))  // noise made a line end of a byte
                current_sent_[current_sent_.size() / 2] = '\n';
            sent_.push_back(current_sent_);
            queued_ += current_sent_ + '\n';
            current_sent_.clear();
            ++sent_lines_;
        }
        serve();
    }

    int receive(uint16_t wait_ms) {
        const uint32_t until = now_ + wait_ms;
        while (arriving_.empty() || arriving_.front().at > until) {
            if (!restart_due(until)) {
                now_ = until;
                return -1;
            }
        }
        const Arrival next = arriving_.front();
        arriving_.pop_front();
        now_ = std::max(now_, next.at);
        return static_cast<uint8_t>(next.byte);
    }

    const std::vector<std::string>& sent() const { return sent_; }
    const std::vector<std::string>& read_by_bridge() const { return read_; }

  private:
    struct Arrival {
        uint32_t at;
        char byte;
    };

    void put(uint32_t at, std::string_view text, bool spoiled = false) {
        std::string frame = framed(text, framing_);
        if (spoiled) frame[framing_ == 1 ? 2 : 0] ^= 0x04;  // its first letter
        at = std::max(at, arriving_.empty() ? 0 : arriving_.back().at);
        for (const char byte : frame) arriving_.push_back({at, byte});
    }

    // The bridge reads each whole queued line and answers it, while it runs.
    void serve() {
        size_t end;
        while (up_ && (end = queued_.find('\n')) != std::string::npos) {
            const std::string line = queued_.substr(0, end + 1);
            const int index = static_cast<int>(read_.size());
            if (faults_.restart_before.erase(index)) {
                up_ = false;
                back_at_ = now_ + faults_.outage_ms;
                return;
            }
            queued_.erase(0, end + 1);
            read_.push_back(line);
            if (faults_.banner_late && index == 0) put(now_, TOLVANEX_BANNER);
            if (faults_.unasked_before.contains(index)) put(now_, TOLVANEX_INVALID_COMMAND);
            if (faults_.connection_error.contains(index)) {
                put(now_, TOLVANEX_CONNECTION_ERROR);
                continue;
            }
            if (!bridge::replies(bridge::parse_line(line)) || faults_.silent.contains(index))
                continue;
            const uint32_t delay = faults_.late.contains(index) ? kReplyMs + 5 : kLatencyMs;
            const std::string text = faults_.fixed_answer.value_or(answer(line));
            put(now_ + delay, text, faults_.spoiled_reply.contains(index));
        }
    }

    // A bridge that is down comes back by `until`: its banner, then the queue.
    bool restart_due(uint32_t until) {
        if (up_ || back_at_ > until) return false;
        now_ = std::max(now_, back_at_);
        up_ = true;
        put(now_, TOLVANEX_BANNER);
        serve();
        return true;
    }

    int framing_;
    Faults faults_;
    uint32_t now_ = 0;
    bool up_ = true;
    uint32_t back_at_ = 0;
    std::deque<Arrival> arriving_;
    std::string queued_, current_sent_;
    std::vector<std::string> sent_, read_;
    int sent_lines_ = 0;
};

void send_bytes(void* context, const char* bytes, size_t count) {
    static_cast<ScriptedLine*>(context)->send({bytes, count});
}
int receive_byte(void* context, uint16_t wait_ms) {
    return static_cast<ScriptedLine*>(context)->receive(wait_ms);
}

struct Ask {
    const char* command;
    command_shape shape;
};

struct Outcome {
    command_result result;
    std::string text;
    uint8_t events;
    bool operator==(const Outcome&) const = default;
};
void PrintTo(const Outcome& outcome, std::ostream* out) {
    *out << "{result " << outcome.result << ", \"" << outcome.text << "\", events "
         << int{outcome.events} << "}";
}

constexpr uint8_t kResent = EVENT_DRAINED | EVENT_RESENT;

Outcome replied(std::string text, uint8_t events = 0) {
    return {COMMAND_REPLIED, std::move(text), events};
}

const std::vector<Ask> kSession = {
    {"NUMLIST", SHAPE_COUNT}, {"PLST 1", SHAPE_NAME},           {"STOP", SHAPE_NONE},
    {"STATUS", SHAPE_STATUS}, {"TRACKINFO 1 1", SHAPE_DETAILS}, {"GETREV", SHAPE_NAME},
};
const std::string kDetails = "Dawn|Ann|211|Alpha Morning|/music/a.mp3";

std::vector<Outcome> clean_session(uint8_t first_events = 0) {
    return {replied("3", first_events), replied("Alpha Morning"), {COMMAND_SENT, "", 0},
            replied("S 50 0 0 0"),      replied(kDetails),        replied("zuzov 2.7")};
}

struct Scenario {
    const char* name;
    Faults faults;
    std::vector<Outcome> expected;           // one per ask of kSession
    std::vector<Outcome> expected_framing0;  // where framing 0 differs
    size_t lines_sent;
};
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

std::vector<Outcome> with(std::vector<Outcome> outcomes, size_t at, Outcome changed) {
    outcomes[at] = std::move(changed);
    return outcomes;
}

constexpr uint8_t kBannerDrained = EVENT_DRAINED | EVENT_BANNER;

const std::vector<Scenario> kScenarios = {
    // The banner of a bridge started before the device, drained before the
    // first command.
    {"BannerWaiting", {}, clean_session(kBannerDrained), {}, 6},
    // The banner that waited for the device to open the line comes after the
    // first command, which the bridge then answers.
    {"BannerLate", {.banner_late = true}, clean_session(EVENT_BANNER | kResent), {}, 7},
    // The bridge restarts with PLST 1 queued: the banner, then its answer.
    {"BannerMidCommand",
     {.restart_before = {1}, .outage_ms = 5},
     with(clean_session(kBannerDrained), 1, replied("Alpha Morning", EVENT_BANNER | kResent)),
     {},
     7},
    // Gone longer than a reply may take: STATUS is sent three times and lost,
    // TRACKINFO twice; the bridge comes back and answers all five after its
    // banner, and every reply from then on answers its command.
    {"OutageLongerThanTimeout",
     {.restart_before = {3}, .outage_ms = 500},
     with(with(clean_session(kBannerDrained), 3, {COMMAND_NO_REPLY, "", EVENT_TIMEOUT | kResent}),
          4, replied(kDetails, EVENT_TIMEOUT | EVENT_BANNER | kResent)),
     {},
     10},
    {"UnaskedReply",
     {.unasked_before = {3}},
     with(clean_session(kBannerDrained), 3, replied("S 50 0 0 0", EVENT_UNASKED | kResent)),
     {},
     7},
    // STOP damaged into two lines: two "Invalid command" that no one asked for.
    {"DamagedCommandWithoutReply",
     {.split_sent = {2}},
     with(clean_session(kBannerDrained), 3, replied("S 50 0 0 0", EVENT_UNASKED | kResent)),
     {},
     7},
    {"DamagedCommand",
     {.split_sent = {1}},
     with(clean_session(kBannerDrained), 1, replied("Alpha Morning", EVENT_UNASKED | kResent)),
     {},
     7},
    // Framing 1 finds the bad checksum; framing 0 a text that is no status.
    {"DamagedReply",
     {.spoiled_reply = {3}},
     with(clean_session(kBannerDrained), 3, replied("S 50 0 0 0", EVENT_DAMAGED | kResent)),
     with(clean_session(kBannerDrained), 3, replied("S 50 0 0 0", EVENT_UNASKED | kResent)),
     7},
    {"TimeoutThenReply",
     {.silent = {5}},
     with(clean_session(kBannerDrained), 5, replied("zuzov 2.7", EVENT_TIMEOUT | kResent)),
     {},
     7},
    // The answer after the timeout is drained; the one to the resend counts.
    {"ReplyAfterTimeout",
     {.late = {0}},
     clean_session(kBannerDrained | EVENT_TIMEOUT | EVENT_RESENT),
     {},
     7},
    {"ConnectionError",
     {.connection_error = {0}},
     with(clean_session(kBannerDrained), 0, {COMMAND_CONNECTION_ERROR, "", kBannerDrained}),
     {},
     6},
};

struct SessionRun {
    std::vector<Outcome> outcomes;
    size_t lines_sent;
};

SessionRun run(int framing, const Faults& faults, const std::vector<Ask>& asks) {
    ScriptedLine line(framing, faults);
    const command_session_line port{send_bytes, receive_byte, &line, kReplyMs, kQuietMs, 2};
    char buffer[128];
    command_session session;
    command_session_init(&session, &port, framing, buffer, sizeof buffer);
    SessionRun result{{}, 0};
    for (const Ask& ask : asks) {
        const command_result done = command_session_ask(&session, ask.command, ask.shape);
        const size_t length = done == COMMAND_REPLIED ? command_session_length(&session) : 0;
        result.outcomes.push_back({done, {buffer, length}, command_session_events(&session)});
    }
    result.lines_sent = line.sent().size();
    return result;
}

class SessionScenario : public testing::TestWithParam<std::tuple<Scenario, int>> {};

TEST_P(SessionScenario, EveryReplyAnswersItsCommand) {
    const auto& [scenario, framing] = GetParam();
    const SessionRun done = run(framing, scenario.faults, kSession);
    const bool differs = framing == 0 && !scenario.expected_framing0.empty();
    EXPECT_EQ(done.outcomes, differs ? scenario.expected_framing0 : scenario.expected);
    EXPECT_EQ(done.lines_sent, scenario.lines_sent);
}

INSTANTIATE_TEST_SUITE_P(Line, SessionScenario,
                         testing::Combine(testing::ValuesIn(kScenarios), testing::Values(0, 1)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "Framing" +
                                    std::to_string(std::get<1>(row.param));
                         });

// The shape each command's reply has, by its word; what the guide lists.
const std::map<std::string_view, command_shape> kShapes = {
    {"NUMLIST", SHAPE_COUNT},     {"PLST", SHAPE_NAME},     {"NUMTRACK", SHAPE_COUNT},
    {"TRACKINFO", SHAPE_DETAILS}, {"PLAY ", SHAPE_NONE},    {"PLAYFILE ", SHAPE_NONE},
    {"STOP", SHAPE_NONE},         {"STATUS", SHAPE_STATUS}, {"RANDOFF", SHAPE_NONE},
    {"RANDALL", SHAPE_NONE},      {"RANDDISK", SHAPE_NONE}, {"GETREV", SHAPE_NAME},
    {"MODE", SHAPE_NONE},
};

TEST(CommandShapes, MatchTheBridgesCommandTable) {
    ASSERT_EQ(bridge::serial_commands().size(), kShapes.size());
    for (const bridge::CommandSummary& command : bridge::serial_commands()) {
        const auto shape = kShapes.find(command.word);
        ASSERT_NE(shape, kShapes.end()) << command.word;
        EXPECT_EQ(command.replies, shape->second != SHAPE_NONE) << command.word;
    }
}

// Every command of the table asked once, on a clean line, with its shape.
TEST(CommandShapes, EachCommandsAnswerFitsItsShape) {
    for (const auto& [word, shape] : kShapes) {
        const std::string command = std::string(word) + (word.ends_with(' ') ? "1 1 0" : " 1 1");
        for (const int framing : {0, 1}) {
            const SessionRun done = run(framing, {}, {{command.c_str(), shape}});
            const command_result expected = shape == SHAPE_NONE ? COMMAND_SENT : COMMAND_REPLIED;
            EXPECT_EQ(done.outcomes[0].result, expected) << command << ", framing " << framing;
            EXPECT_EQ(done.lines_sent, 1u) << command;
        }
    }
}

struct ShapeCase {
    command_shape shape;
    const char* text;
    bool fits;
};

// A reply of another command's shape, or one of the bridge's own texts, is no
// answer: asked on a line that answers every command with `text`, the session
// sends the command 1 + resends times and gives up.
const ShapeCase kShapeCases[] = {
    {SHAPE_COUNT, "3", true},
    {SHAPE_COUNT, "-1", true},
    {SHAPE_COUNT, "-", false},
    {SHAPE_COUNT, "", false},
    {SHAPE_COUNT, "S 50 0 0 0", false},
    {SHAPE_COUNT, "Alpha Morning", false},
    {SHAPE_COUNT, TOLVANEX_INVALID_COMMAND, false},
    {SHAPE_STATUS, "S 50 0 0 0", true},
    {SHAPE_STATUS, "P -1 1 2 17", true},
    {SHAPE_STATUS, "F 50 /music/a b.mp3 2", true},
    {SHAPE_STATUS, "3", false},
    {SHAPE_STATUS, "Sun Ra", false},
    {SHAPE_STATUS, TOLVANEX_INVALID_COMMAND, false},
    {SHAPE_DETAILS, "(null)|(null)|0|(null)|", true},
    {SHAPE_DETAILS, "a|b|c", false},
    {SHAPE_DETAILS, "S 50 0 0 0", false},
    {SHAPE_NAME, "Alpha Morning", true},
    {SHAPE_NAME, "TOLVANEX Live", true},
    {SHAPE_NAME, "", true},
    {SHAPE_NAME, TOLVANEX_INVALID_COMMAND, false},
    {SHAPE_NAME, TOLVANEX_BANNER, false},
    {SHAPE_INVALID, TOLVANEX_INVALID_COMMAND, true},
    {SHAPE_INVALID, "3", false},
};

TEST(CommandShapes, RepliesOfAnotherShapeAreNoAnswer) {
    for (const ShapeCase& row : kShapeCases) {
        for (const int framing : {0, 1}) {
            const SessionRun done =
                run(framing, {.fixed_answer = row.text}, {{"NUMLIST", row.shape}});
            const command_result result = done.outcomes[0].result;
            EXPECT_EQ(result, row.fits ? COMMAND_REPLIED : COMMAND_NO_REPLY)
                << row.shape << " \"" << row.text << "\", framing " << framing;
            EXPECT_EQ(done.lines_sent, row.fits ? 1u : 3u) << row.text;
        }
    }
}

// Framing 1 pads texts of 10 and 13 bytes with a blank: the session drops it.
TEST(CommandShapes, PaddingBlankIsNotPartOfTheReply) {
    for (const int framing : {0, 1}) {
        const SessionRun done =
            run(framing, {}, {{"STATUS", SHAPE_STATUS}, {"PLST 1", SHAPE_NAME}});
        EXPECT_EQ(done.outcomes[0].text, "S 50 0 0 0") << framing;
        EXPECT_EQ(done.outcomes[1].text, "Alpha Morning") << framing;
    }
}

}  // namespace
