// SPDX-License-Identifier: MIT
#include "session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "serial_line/line_texts.h"
#include "verdict_names.h"

namespace remote {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kBanner = TOLVANEX_BANNER;
constexpr std::string_view kConnectionError = TOLVANEX_CONNECTION_ERROR;
// Framing 0 ends its first line at the CR LF inside it.
constexpr std::string_view kConnectionErrorLine =
    kConnectionError.substr(0, kConnectionError.size() - 2);
constexpr std::string_view kLineEnd = "\r\n";

void say(const std::string& message) {
    static_cast<void>(std::fprintf(stderr, "tolvanex-remote: %s\n", message.c_str()));
}

// A text as it may be shown in a message: quoted, control bytes visible.
// Built by appending: GCC 12 sees a false overlap in "..." + std::string&& at -O2.
std::string quoted(std::string_view text) {
    std::string shown(1, '"');
    shown.append(escaped_for_terminal(text)).push_back('"');
    return shown;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed and would count as
// control bytes.
bool printable(char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; }

// Framing 0 as seen by a framing-1 decoder: lines of printable text, each
// ended by CR LF.
bool reads_as_framing_0(std::string_view bytes) {
    if (!bytes.ends_with(kLineEnd)) return false;
    for (size_t at = 0; at < bytes.size(); ++at) {
        if (printable(bytes[at])) continue;
        // A control byte is accepted only as the start of a CR LF pair, whose LF is then skipped.
        // "OK\r\n" passes, "O\nK\r\n" fails at the lone LF.
        if (bytes.substr(at, 2) != kLineEnd) return false;
        ++at;
    }
    return true;
}

// A framing-1 frame as seen by a framing-0 decoder, which cuts it at the
// line end: two length bytes (a text of at most 4095 bytes, so the second is
// a control byte) that count the rest of the text, or more when a CR LF in
// the text cut it short; a whole frame's checksum matches too.
bool reads_as_framing_1(std::string_view text) {
    if (text.size() < 3 || static_cast<unsigned char>(text[1]) > REPLY_DECODER_MAX_TEXT >> 8) {
        return false;
    }
    const size_t length = static_cast<unsigned char>(text[0]) | static_cast<size_t>(text[1]) << 8;
    if (length > text.size() - 3) return true;  // cut short by a CR LF of its own
    if (length != text.size() - 3) return false;
    return static_cast<uint8_t>(text.back()) ==
           reply_decoder_checksum(reinterpret_cast<const uint8_t*>(text.data()) + 2, length);
}

// How many bytes at the start of `text` a terminal shows as they are: a
// printable ASCII byte, or a whole UTF-8 sequence of a character that is not
// a C1 control; 0 for a byte that is escaped.
size_t shown_as_is(std::string_view text) {
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80) return printable(text[0]) ? 1 : 0;
    // The second byte's range by lead byte rules out overlong forms, UTF-16
    // surrogates, code points past U+10FFFF and (after C2) the C1 controls.
    struct Lead {
        uint8_t first, last;
        size_t length;
        uint8_t second_low, second_high;
    };
    constexpr Lead kLeads[] = {
        {0xc2, 0xc2, 2, 0xa0, 0xbf}, {0xc3, 0xdf, 2, 0x80, 0xbf}, {0xe0, 0xe0, 3, 0xa0, 0xbf},
        {0xe1, 0xec, 3, 0x80, 0xbf}, {0xed, 0xed, 3, 0x80, 0x9f}, {0xee, 0xef, 3, 0x80, 0xbf},
        {0xf0, 0xf0, 4, 0x90, 0xbf}, {0xf1, 0xf3, 4, 0x80, 0xbf}, {0xf4, 0xf4, 4, 0x80, 0x8f},
    };
    for (const Lead& row : kLeads) {
        if (lead < row.first || lead > row.last) continue;
        if (text.size() < row.length || byte(1) < row.second_low || byte(1) > row.second_high) {
            return 0;
        }
        for (size_t at = 2; at < row.length; ++at) {
            if ((byte(at) & 0xc0) != 0x80) return 0;
        }
        return row.length;
    }
    return 0;
}

}  // namespace

std::string escaped_for_terminal(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        size_t taken = shown_as_is(text);
        if (taken > 0) {
            out.append(text.substr(0, taken));
        } else {
            char escaped[8];
            static_cast<void>(
                std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<uint8_t>(text[0])));
            out += escaped;
            taken = 1;
        }
        text.remove_prefix(taken);
    }
    return out;
}

Session::Session(const Line& line, int framing, milliseconds timeout, bool hex, bool banner_awaited)
    : line_(line),
      framing_(framing),
      timeout_(timeout),
      hex_(hex),
      stdout_terminal_(isatty(STDOUT_FILENO) == 1),
      banner_seen_(banner_awaited) {
    reply_decoder_init(&decoder_, framing, text_.data(), text_.size());
}

// Call only when unread_ is empty, as it is overwritten. False means that nothing was read, and
// line_closed_ tells a closed line from a wait that ran out.
bool Session::fill(Clock::time_point deadline) {
    if (line_closed_) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    pollfd ready{line_.fd(), POLLIN, 0};
    // A deadline already past is raised to 0, because a negative timeout would make poll wait
    // without limit.
    const int polled = poll(&ready, 1, static_cast<int>(std::max(left, milliseconds(0)).count()));
    if (polled <= 0) return false;
    const ssize_t n = ::read(line_.fd(), read_buffer_.data(), read_buffer_.size());
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {  // a pseudo-terminal whose other end has gone reads as an error
        line_closed_ = true;
        return false;
    }
    // unread_ points into read_buffer_, so it is valid only until the next read.
    unread_ = {read_buffer_.data(), static_cast<size_t>(n)};
    return true;
}

std::optional<Session::Outcome> Session::feed() {
    reply_verdict verdict = REPLY_PENDING;
    // Limiting the bytes fed to the room left keeps held_ within kHeldAtMost; a full held_ without
    // a verdict then becomes no_boundary. Bytes behind a finished frame stay in unread_ for the
    // next call.
    const size_t room = kHeldAtMost - held_.size();
    const size_t taken =
        reply_decoder_feed_bytes(&decoder_, reinterpret_cast<const uint8_t*>(unread_.data()),
                                 std::min(unread_.size(), room), &verdict);
    held_.append(unread_.substr(0, taken));
    unread_.remove_prefix(taken);
    fed_ += taken;
    if (verdict == REPLY_PENDING) {
        if (held_.size() == kHeldAtMost) return Outcome::no_boundary;
        return std::nullopt;
    }
    const Outcome outcome = verdict_outcome(verdict);
    last_verdict_ = verdict_name(verdict);
    // Bytes that are not a frame are shown once they are judged.
    if (outcome == Outcome::not_a_frame) return outcome;
    show('<', held_, outcome == Outcome::reply && is_banner() ? "banner" : last_verdict_);
    held_.clear();
    return outcome;
}

// With arrived_only it takes what is already there and never waits. feed runs first, so bytes left
// over from an earlier read are judged even when the deadline has passed.
Session::Outcome Session::next_frame(Clock::time_point deadline, bool arrived_only) {
    for (;;) {
        if (const std::optional<Outcome> outcome = feed()) return *outcome;
        if (!unread_.empty()) continue;
        if (!arrived_only && Clock::now() >= deadline) return Outcome::no_reply;
        if (!fill(arrived_only ? Clock::now() : deadline)) {
            if (line_closed_) return Outcome::line_closed;
            // fill may return early, when a signal interrupts poll or less than a millisecond is
            // left and is cut to 0; the loop then tries again.
            if (arrived_only || Clock::now() >= deadline) return Outcome::no_reply;
        }
    }
}

Session::Outcome Session::verdict_outcome(reply_verdict verdict) {
    switch (verdict) {
        case REPLY_TEXT:
            return Outcome::reply;
        case REPLY_BAD_CHECKSUM:
            return Outcome::bad_checksum;
        case REPLY_TOO_LONG:
            return Outcome::too_long;
        default:
            return Outcome::not_a_frame;
    }
}

// Collects the rest of a broken frame in held_, so that the message and the hex output cover the
// whole line.
void Session::read_to_line_end(Clock::time_point deadline) {
    for (;;) {
        const size_t room = kHeldAtMost - held_.size();
        const size_t end = unread_.find(kLineEnd);
        // npos is handled apart because npos + 2 would wrap round to 1.
        const size_t taken =
            std::min(end == std::string_view::npos ? unread_.size() : end + 2, room);
        held_.append(unread_.substr(0, taken));
        unread_.remove_prefix(taken);
        if (held_.ends_with(kLineEnd) || held_.size() == kHeldAtMost || !unread_.empty()) return;
        if (!fill(deadline)) return;
    }
}

void Session::drop_held(std::string_view note) {
    if (!held_.empty()) show('<', held_, note);
    held_.clear();
    // The decoder may be halfway through a frame; without a reset it would count the next bytes as
    // part of it.
    reply_decoder_init(&decoder_, framing_, text_.data(), text_.size());
}

// The command STOP appears as "> 53 54 4f 50 0d  command". The note needs a length in the format
// because a string_view has no terminating null.
void Session::show(char direction, std::string_view bytes, std::string_view note) const {
    if (!hex_) return;
    std::string shown(1, direction);
    char two[4];
    for (const char byte : bytes) {
        static_cast<void>(
            std::snprintf(two, sizeof two, " %02x", static_cast<unsigned char>(byte)));
        shown += two;
    }
    static_cast<void>(std::fprintf(stderr, "%s  %.*s\n", shown.c_str(),
                                   static_cast<int>(note.size()), note.data()));
}

std::string Session::not_a_frame_why() const {
    if (held_.size() == kHeldAtMost) return no_boundary_why();
    if (framing_ == 1 && reads_as_framing_0(held_)) {
        return std::to_string(held_.size()) +
               " bytes, no whole frame: is the bridge in framing 0? (they read as " +
               quoted(held_) + "; see --framing)";
    }
    return "not a frame; bytes were lost or changed on the line (or the framing is not the "
           "bridge's: see --framing)";
}

std::string Session::no_boundary_why() const {
    return "no frame boundary in " + std::to_string(held_.size()) +
           " bytes (the longest frame is " + std::to_string(kLongestFrame) +
           "; is the line's speed the bridge's?)";
}

bool Session::fail(Outcome outcome, std::string_view what) {
    // Has to be worked out before drop_held empties held_. Main adds its banner advice only when
    // this is true.
    heard_nothing_ = outcome == Outcome::no_reply && held_.empty();
    const std::string head = std::string(what) + ": ";
    switch (outcome) {
        case Outcome::reply:
            if (framing_ == 0 && reads_as_framing_1(text())) {
                error_ = head + "a framing 1 frame: is the bridge in framing 1? (it reads as " +
                         quoted(text()) + "; see --framing)";
            } else {
                error_ = head + quoted(text());
            }
            break;
        case Outcome::bad_checksum:
            error_ = head + "bad checksum (the text as received: " + quoted(text()) + ")";
            break;
        case Outcome::too_long:
            error_ = head + "longer than any reply";
            break;
        case Outcome::not_a_frame:
            // The rest of the line is read before the message is made, since not_a_frame_why
            // judges and quotes held_. This can take up to one more timeout.
            read_to_line_end(Clock::now() + timeout_);
            error_ = head + not_a_frame_why();
            drop_held(last_verdict_);
            return false;
        case Outcome::no_boundary:
            error_ = head + no_boundary_why();
            break;
        case Outcome::no_reply: {
            // Whole text lines in held_ point to the wrong framing, which tells the user more than
            // a count of bytes.
            if (framing_ == 1 && reads_as_framing_0(held_)) {
                error_ = head + not_a_frame_why();
                break;
            }
            char seconds[32];
            static_cast<void>(std::snprintf(seconds, sizeof seconds, "%g",
                                            static_cast<double>(timeout_.count()) / 1000));
            error_ = head +
                     (held_.empty() ? "nothing came"
                                    : std::to_string(held_.size()) + " bytes, no whole frame,") +
                     " within " + seconds + " s";
            break;
        }
        case Outcome::line_closed:
            error_ = head + "the line closed";
            break;
    }
    // Comes after the message is built, because the messages use held_ and the decoded text that
    // this clears.
    drop_held("no whole frame");
    return false;
}

bool Session::is_banner() const { return text() == kBanner; }

bool Session::is_connection_error() const {
    return text() == (framing_ == 0 ? kConnectionErrorLine : kConnectionError);
}

bool Session::wait_for_banner() {
    const Outcome outcome = next_frame(Clock::now() + timeout_, false);
    if (outcome != Outcome::reply) return fail(outcome, "waiting for the bridge's banner");
    if (is_connection_error()) {
        error_ = "the bridge cannot reach the player daemon: " + quoted(text());
        return false;
    }
    if (!is_banner()) {
        if (framing_ == 0 && reads_as_framing_1(text())) {
            return fail(Outcome::reply, "waiting for the bridge's banner");
        }
        return fail(Outcome::reply,
                    "waiting for the bridge's banner, something else came (is the framing the "
                    "bridge's? see --framing)");
    }
    banner_seen_ = true;
    return true;
}

// Clears earlier arrivals so that they are not taken for the reply to this command. A closed line
// also gives true, and serve reports it before writing.
bool Session::take_unasked(std::string_view command) {
    // Bounded in time and bytes, so that a line that never stops sending
    // cannot hold the command back for ever.
    const auto deadline = Clock::now() + timeout_;
    const size_t fed_before = fed_;
    const std::string what = "before " + quoted(command) + ", ";
    for (;;) {
        const Outcome outcome = next_frame(deadline, true);
        if (outcome == Outcome::no_reply || outcome == Outcome::line_closed) return true;
        if (outcome != Outcome::reply) return fail(outcome, what + "bytes no command asked for");
        if (!is_banner()) return fail(outcome, what + "a frame no command asked for came");
        if (!restarted()) return false;
        if (Clock::now() >= deadline || fed_ - fed_before > 4 * kHeldAtMost) {
            return fail(Outcome::reply, what + "banners kept coming");
        }
    }
}

// A banner while the session is under way; false when it is the connection
// error that a bridge sends in place of its banner.
bool Session::restarted() {
    if (is_connection_error()) {
        error_ = "the bridge restarted and cannot reach the player daemon: " + quoted(text());
        return false;
    }
    if (banner_seen_) say("the bridge restarted (its banner came: " + quoted(text()) + ")");
    banner_seen_ = true;
    return true;
}

bool Session::serve(std::string_view command) {
    const std::string what = "reply to " + quoted(command);
    if (!take_unasked(command)) return false;
    const std::string line = std::string(command) + "\r";
    show('>', line, "command");
    if (line_closed_ || !line_.write_all(line)) return fail(Outcome::line_closed, what);
    if (!expects_reply(command)) return true;
    Outcome outcome = next_frame(Clock::now() + timeout_, false);
    if (outcome == Outcome::reply && (is_banner() || is_connection_error())) {
        if (!restarted()) return false;
        // The command may still wait on the line for the fresh bridge, or it
        // went with the bridge that ended.
        outcome = next_frame(Clock::now() + timeout_, false);
        if (outcome == Outcome::no_reply && held_.empty()) {
            say("the " + what + " is lost");
            lost_replies_ = true;
            return true;
        }
    }
    if (outcome != Outcome::reply || (framing_ == 0 && reads_as_framing_1(text()))) {
        return fail(outcome, what);
    }
    banner_seen_ = true;
    // Output errors are of no consequence to the session. On a terminal, a
    // reply's control bytes are shown, not obeyed (a track name could
    // retitle the window or worse); elsewhere every byte goes as it came.
    const std::string shown = stdout_terminal_ ? escaped_for_terminal(text()) : std::string(text());
    static_cast<void>(std::fwrite(shown.data(), 1, shown.size(), stdout));
    static_cast<void>(std::fputc('\n', stdout));
    static_cast<void>(std::fflush(stdout));
    return true;
}

}  // namespace remote
