// SPDX-License-Identifier: MIT
// The bytes the serial peer receives for one reply text: the bridge's own
// frame builder, the one oracle for a frame (its golden bytes are pinned in
// tests/bridge/reply_test.cpp). Header-only, so a fuzz target may use it too;
// whatever includes it links the bridge (frame_oracle in the tests).
#pragma once

#include <string>
#include <string_view>

#include "reply.h"

namespace test_support {

inline std::string framed(std::string_view text, int framing) {
    bridge::FrameBuffer out;
    const bridge::Frame frame = bridge::build_frame(text, framing, out);
    return {out.data(), frame.size};
}

}  // namespace test_support
