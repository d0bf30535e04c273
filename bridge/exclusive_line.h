// SPDX-License-Identifier: MIT
// The serial line for the bridge alone.
#pragma once

namespace bridge {

// When `fd` is a terminal, puts it in exclusive mode (TIOCEXCL): from then on
// every further open of the port fails with EBUSY, except by root, so that no
// other reader can take the remote's bytes. Anything else is left as it is.
// A failure is reported on standard error and start-up goes on.
//
// The mode belongs to the port, not to the bridge: it would outlive the bridge
// for as long as anyone else holds the port open, and the next start's line
// set-up would get EBUSY. So it is cleared (TIOCNXCL) whenever the bridge ends
// on its own (exit) or is ended by SIGTERM or SIGINT; only SIGKILL leaves it.
void claim_line(int fd);

}  // namespace bridge
