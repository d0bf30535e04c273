// SPDX-License-Identifier: MIT
// Private to the client library: the channel slots and the record I/O that
// every request operation builds on.
#pragma once

#include "tolvanex/daemon_message.h"

namespace tolvanex {

enum class Channel { control, notification, third, fourth };

// Built into this copy of the library: the daemon socket path, and the uid
// trusted beside root to be the daemon (-1: our own user).
extern const char kBuiltInDaemonSocket[];
extern const long long kTrustedDaemonUid;

// The process-wide slot of a channel: its descriptor, or -1 while closed.
int& slot(Channel channel);
// Whether a request can go out on the channel. A channel given up because its
// reply did not come in time is opened and registered again here first: this is
// the check every request makes before it sends.
bool is_open(Channel channel);
// Closes the channel's descriptor and marks the slot closed, for good.
void drop(Channel channel);

// Exact-length record receive without a time limit: loops over short
// transfers, retries EINTR; false on error or end of connection.
bool receive_record(int fd, DaemonMessage& message);

// Sends a record that gets no reply on an open channel, within the time limit:
// one that cannot go out in time gives the channel up until its next use, as
// an exchange does. A failed send is not reported.
void post_record(Channel channel, const DaemonMessage& message);

enum class Outcome { closed, success, failure_status, failed_receive };

// One exchange on a channel, classified. The reply replaces `message`. A reply
// that does not come within the time limit is a failed receive that gives the
// channel up until its next use (see is_open).
Outcome exchange_on(Channel channel, DaemonMessage& message);
// The same, for the requests after which a failed receive gives the channel up.
Outcome exchange_or_drop(Channel channel, DaemonMessage& message);

// A record with `code` set and every other byte zero.
DaemonMessage request(int32_t code);

// Opens a new connection into the channel's slot (closing the one it held)
// and registers it on itself.
// false (slot -1) when the connection failed.
bool open_registered(Channel channel);

// Opens a new connection into the channel's slot whose first request, `code`
// with `param0` (reply not examined), goes ahead of its registration.
// false (slot -1) when the connection failed.
bool open_announced(Channel channel, int32_t code, int32_t param0);

// Exchanges request `code` with `param0` on an open channel; the reply is
// read and not examined.
void exchange_unexamined(Channel channel, int32_t code, int32_t param0);

enum class Pushed { closed, lost, arrived };

// Reads one record that the daemon sent unasked. A failed receive loses the
// channel: its descriptor is closed and the slot marked closed.
Pushed receive_pushed(Channel channel, DaemonMessage& record);

// Process-wide state of the side channels, beside the slots. The tag marks the
// blocks sent for the fourth channel; once request 80 has succeeded the daemon
// no longer answers request 17.
int32_t& fourth_channel_tag();
int32_t& request17_no_reply();

}  // namespace tolvanex
