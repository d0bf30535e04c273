/* SPDX-License-Identifier: MIT */
// One session with the bridge: the banner, then each command and its reply.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "line.h"
#include "reply_decoder.h"

namespace remote {

// The longest frame the bridge sends (framing 1: two length bytes, 4095 text
// bytes, the checksum, CR LF), and what the session holds at most of bytes
// that have not yet made a frame: beyond it, the line has lost its frame
// boundaries (a wrong speed, noise, a babbling peer).
inline constexpr size_t kLongestFrame = 2 + REPLY_DECODER_MAX_TEXT + 1 + 2;
inline constexpr size_t kHeldAtMost = kLongestFrame + 64;

// `text` as a terminal may be given it: control bytes (C0, DEL, C1) and
// bytes that are not UTF-8 as \xNN, the rest as it is.
std::string escaped_for_terminal(std::string_view text);

class Session {
  public:
    // `hex`: every byte received and every command sent are shown on standard
    // error. `banner_awaited`: whether wait_for_banner() comes first.
    Session(const Line& line, int framing, std::chrono::milliseconds timeout, bool hex,
            bool banner_awaited);

    // Each is true when all went well; else error() says what went wrong.
    bool wait_for_banner();
    // Sends one command line and prints its reply, if it gets one. A banner
    // instead (the bridge restarted) is reported on standard error, a reply
    // then due as lost, and the result is true: the session goes on.
    bool serve(std::string_view command);

    const std::string& error() const { return error_; }
    bool line_closed() const { return line_closed_; }
    bool lost_replies() const { return lost_replies_; }
    // The last failure was a wait in which not a byte came.
    bool heard_nothing() const { return heard_nothing_; }

  private:
    enum class Outcome {
        reply,
        bad_checksum,
        too_long,
        not_a_frame,
        no_boundary,
        no_reply,
        line_closed,
    };

    // The next frame before `deadline`, or (`arrived_only`) out of what has
    // already arrived.
    Outcome next_frame(std::chrono::steady_clock::time_point deadline, bool arrived_only);
    // Feeds what has been read to the decoder: the outcome when a frame ended
    // or too much is held without one.
    std::optional<Outcome> feed();
    static Outcome verdict_outcome(reply_verdict verdict);
    // Reads what arrives, at most until `deadline`; false when nothing came.
    bool fill(std::chrono::steady_clock::time_point deadline);
    // Reads on until a line end is held (or `deadline`), so that bytes that
    // are not a frame can be judged whole.
    void read_to_line_end(std::chrono::steady_clock::time_point deadline);
    // The frames that came while none was due: banners are noted, anything
    // else is an error.
    bool take_unasked(std::string_view command);
    // Only a whole text is the banner or the connection error: a list or a
    // track may be named "TOLVANEX Live".
    bool is_banner() const;
    bool is_connection_error() const;
    bool restarted();
    void show(char direction, std::string_view bytes, std::string_view note) const;
    // Forgets the bytes of a frame that went wrong, and starts decoding anew.
    void drop_held(std::string_view note);
    bool fail(Outcome outcome, std::string_view what);
    std::string not_a_frame_why() const;
    std::string no_boundary_why() const;
    std::string_view text() const { return {text_.data(), reply_decoder_length(&decoder_)}; }

    const Line& line_;
    int framing_;
    std::chrono::milliseconds timeout_;
    bool hex_;
    bool stdout_terminal_;
    bool banner_seen_;  // a frame from a running bridge came, or its banner was waited for
    bool line_closed_ = false;
    bool lost_replies_ = false;
    bool heard_nothing_ = false;
    reply_decoder decoder_{};
    std::array<char, REPLY_DECODER_MAX_TEXT + 1> text_{};
    std::array<char, 4096> read_buffer_{};
    std::string_view unread_;  // read into read_buffer_, not yet fed to the decoder
    std::string held_;         // the bytes fed since the last frame ended (at most kHeldAtMost)
    size_t fed_ = 0;           // bytes fed to the decoder in all
    const char* last_verdict_ = "";
    std::string error_;
};

}  // namespace remote
