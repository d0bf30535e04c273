// SPDX-License-Identifier: MIT
// Whole records out of the pieces a stream delivers them in.
#pragma once

#include <cstring>
#include <string_view>

#include "byte_queue.h"
#include "tolvanex/daemon_message.h"

namespace simulator {

class RecordAssembler {
  public:
    void feed(std::string_view bytes) { pending_.append(bytes); }
    // Takes the oldest whole record; false while none is complete.
    bool next(DaemonMessage& record) {
        if (!has_record()) return false;
        std::memcpy(&record, pending_.front().data(), DAEMON_MESSAGE_SIZE);
        pending_.consume(DAEMON_MESSAGE_SIZE);
        return true;
    }
    bool has_record() const { return pending_.size() >= DAEMON_MESSAGE_SIZE; }
    size_t pending_bytes() const { return pending_.size(); }

  private:
    ByteQueue pending_;
};

}  // namespace simulator
