// The one thing the copies of the library differ in: the daemon socket path
// it uses until the caller chooses another.
#include <sys/un.h>

#include "channel.h"

#ifndef TOLVANEX_DAEMON_SOCKET
#error "TOLVANEX_DAEMON_SOCKET names the daemon's socket path"
#endif

namespace tolvanex {

extern const char kBuiltInDaemonSocket[] = TOLVANEX_DAEMON_SOCKET;
static_assert(sizeof(TOLVANEX_DAEMON_SOCKET) <= sizeof(sockaddr_un::sun_path),
              "socket path too long");

}  // namespace tolvanex
