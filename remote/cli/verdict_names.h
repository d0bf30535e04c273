/* SPDX-License-Identifier: MIT */
// What the command-line remote calls each verdict of the reply decoder.
#pragma once

#include "reply_decoder.h"

namespace remote {

constexpr const char* verdict_name(reply_verdict verdict) {
    switch (verdict) {
        case REPLY_TEXT:
            return "reply";
        case REPLY_BAD_CHECKSUM:
            return "bad checksum";
        case REPLY_TOO_LONG:
            return "too long";
        case REPLY_LOST_SYNC:
            return "lost sync";
        case REPLY_PENDING:
            break;
    }
    return "incomplete";
}

}  // namespace remote
