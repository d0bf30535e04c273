// SPDX-License-Identifier: MIT
// What the copies of the library differ in: the daemon socket path it uses
// until the caller chooses another, and whom it trusts to be the daemon.
#include <sys/un.h>

#include "channel.h"

#ifndef TOLVANEX_DAEMON_SOCKET
#error "TOLVANEX_DAEMON_SOCKET names the daemon's socket path"
#endif
#ifndef TOLVANEX_TRUSTED_DAEMON_UID
#error "TOLVANEX_TRUSTED_DAEMON_UID names the daemon's uid, or is -1"
#endif

namespace tolvanex {

extern const char kBuiltInDaemonSocket[] = TOLVANEX_DAEMON_SOCKET;
static_assert(sizeof(TOLVANEX_DAEMON_SOCKET) <= sizeof(sockaddr_un::sun_path),
              "socket path too long");

extern const long long kTrustedDaemonUid = TOLVANEX_TRUSTED_DAEMON_UID;

}  // namespace tolvanex
