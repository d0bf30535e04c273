// SPDX-License-Identifier: MIT
#include <bit>
#include <cstring>

#include "tolvanex/daemon_message.h"

// The record is its own wire image; that holds on little-endian hosts only.
static_assert(std::endian::native == std::endian::little,
              "DaemonMessage is sent as its memory image");

extern "C" void tolvanex_message_take_text(const DaemonMessage* message, char* out) {
    const size_t length = strnlen(message->text, TOLVANEX_DAEMON_TEXT_SIZE - 1);
    std::memcpy(out, message->text, length);
    out[length] = '\0';
}

extern "C" void tolvanex_message_put_text(DaemonMessage* message, const char* text) {
    const size_t length = text ? strnlen(text, TOLVANEX_DAEMON_TEXT_SIZE - 1) : 0;
    if (length) std::memcpy(message->text, text, length);
    std::memset(message->text + length, 0, TOLVANEX_DAEMON_TEXT_SIZE - length);
}
