#include "session.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "commands.h"
#include "verdict_names.h"

namespace remote {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBannerWord = "TOLVANEX";
constexpr std::string_view kConnectionError = "ERROR Couldn't connect to zuzov";

void show_hex(char direction, std::string_view bytes, const char* note) {
    std::string shown(1, direction);
    char two[4];
    for (const char byte : bytes) {
        static_cast<void>(
            std::snprintf(two, sizeof two, " %02x", static_cast<unsigned char>(byte)));
        shown += two;
    }
    static_cast<void>(std::fprintf(stderr, "%s  %s\n", shown.c_str(), note));
}

// A text as it may be shown in a message: quoted, control bytes visible.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        char escaped[8];
        static_cast<void>(std::snprintf(escaped, sizeof escaped, "\\x%02x", byte));
        out += escaped;
    }
    return out + "\"";
}

}  // namespace

Session::Session(const Line& line, int framing, std::chrono::milliseconds timeout, bool hex)
    : line_(line), timeout_(timeout), hex_(hex) {
    reply_decoder_init(&decoder_, framing, text_.data(), text_.size());
}

bool Session::fill(std::chrono::milliseconds wait) {
    if (line_closed_) return false;
    pollfd ready{line_.fd(), POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(wait.count()));
    if (polled <= 0) return false;
    char bytes[4096];
    const ssize_t n = ::read(line_.fd(), bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {  // a pseudo-terminal whose other end has gone reads as an error
        line_closed_ = true;
        return false;
    }
    unread_.append(bytes, static_cast<size_t>(n));
    return true;
}

Session::Outcome Session::next_frame(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        reply_verdict verdict = REPLY_PENDING;
        const size_t taken = reply_decoder_feed_bytes(
            &decoder_, reinterpret_cast<const uint8_t*>(unread_.data()), unread_.size(), &verdict);
        frame_.append(unread_, 0, taken);
        unread_.erase(0, taken);
        if (verdict != REPLY_PENDING) {
            show_frame(verdict);
            frame_.clear();
            switch (verdict) {
                case REPLY_TEXT:
                    return Outcome::reply;
                case REPLY_BAD_CHECKSUM:
                    return Outcome::bad_checksum;
                case REPLY_TOO_LONG:
                    return Outcome::too_long;
                default:
                    return Outcome::lost_sync;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!fill(std::max(left, std::chrono::milliseconds(0)))) {
            if (line_closed_) return Outcome::line_closed;
            if (Clock::now() >= deadline) return Outcome::no_reply;
        }
    }
}

void Session::show_frame(reply_verdict verdict) const {
    if (hex_) show_hex('<', frame_, verdict_name(verdict));
}

bool Session::fail(Outcome outcome, std::string_view what) {
    switch (outcome) {
        case Outcome::reply:
            error_ = std::string(what) + ": " + quoted(text());
            break;
        case Outcome::bad_checksum:
            error_ =
                std::string(what) + ": bad checksum (the text as received: " + quoted(text()) + ")";
            break;
        case Outcome::too_long:
            error_ = std::string(what) + ": longer than any reply";
            break;
        case Outcome::lost_sync:
            error_ = std::string(what) +
                     ": not a frame; bytes were lost or changed on the line (or the framing is "
                     "not the bridge's: see --framing)";
            break;
        case Outcome::no_reply: {
            char seconds[32];
            static_cast<void>(std::snprintf(seconds, sizeof seconds, "%g",
                                            static_cast<double>(timeout_.count()) / 1000));
            error_ = std::string(what) + ": nothing came within " + seconds + " s";
            break;
        }
        case Outcome::line_closed:
            error_ = std::string(what) + ": the line closed";
            break;
    }
    return false;
}

bool Session::wait_for_banner() {
    const Outcome outcome = next_frame(timeout_);
    if (outcome != Outcome::reply) return fail(outcome, "waiting for the bridge's banner");
    if (text().substr(0, kConnectionError.size()) == kConnectionError) {
        error_ = "the bridge cannot reach the player daemon: " + quoted(text());
        return false;
    }
    if (text().substr(0, kBannerWord.size()) != kBannerWord) {
        return fail(Outcome::reply,
                    "waiting for the bridge's banner, something else came (is the framing the "
                    "bridge's? see --framing)");
    }
    return true;
}

bool Session::serve(std::string_view command) {
    const std::string what = "reply to " + quoted(command);
    // A reply that came while none was due would be taken for this command's.
    while (fill(std::chrono::milliseconds(0))) {
    }
    const Outcome early = next_frame(std::chrono::milliseconds(0));
    if (early != Outcome::no_reply && early != Outcome::line_closed) {
        return fail(early, "before " + quoted(command) + ", a frame no command asked for came");
    }
    const std::string line = std::string(command) + "\r";
    if (hex_) show_hex('>', line, "command");
    if (line_closed_ || !line_.write_all(line)) return fail(Outcome::line_closed, what);
    if (!expects_reply(command)) return true;
    const Outcome outcome = next_frame(timeout_);
    if (outcome != Outcome::reply) return fail(outcome, what);
    // Output errors are of no consequence to the session.
    static_cast<void>(std::fwrite(text_.data(), 1, text().size(), stdout));
    static_cast<void>(std::fputc('\n', stdout));
    static_cast<void>(std::fflush(stdout));
    return true;
}

}  // namespace remote
