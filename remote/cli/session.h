// One session with the bridge: the banner, then each command and its reply.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "line.h"
#include "reply_decoder.h"

namespace remote {

class Session {
  public:
    // `hex`: every frame's bytes and every command sent are shown on standard
    // error.
    Session(const Line& line, int framing, std::chrono::milliseconds timeout, bool hex);

    // Each is true when all went well; else error() says what went wrong.
    bool wait_for_banner();
    // Sends one command line and prints its reply, if it gets one.
    bool serve(std::string_view command);

    const std::string& error() const { return error_; }

  private:
    enum class Outcome { reply, bad_checksum, too_long, lost_sync, no_reply, line_closed };

    // The next frame within `wait` (0: only what has already arrived).
    Outcome next_frame(std::chrono::milliseconds wait);
    bool fill(std::chrono::milliseconds wait);  // reads what arrives; false when nothing
    void show_frame(reply_verdict verdict) const;
    bool fail(Outcome outcome, std::string_view what);
    std::string_view text() const { return {text_.data(), reply_decoder_length(&decoder_)}; }

    const Line& line_;
    std::chrono::milliseconds timeout_;
    bool hex_;
    bool line_closed_ = false;
    reply_decoder decoder_{};
    std::array<char, REPLY_DECODER_MAX_TEXT + 1> text_{};
    std::string unread_;  // arrived, not yet fed to the decoder
    std::string frame_;   // the bytes of the frame being decoded
    std::string error_;
};

}  // namespace remote
