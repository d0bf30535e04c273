// SPDX-License-Identifier: MIT
// The serial line for the bridge alone.
#pragma once

namespace bridge {

// When `fd` is a terminal, puts it in exclusive mode (TIOCEXCL): from then on
// every further open of the port fails with EBUSY, except by root, so that no
// other reader can take the remote's bytes. Anything else is left as it is.
// A failure is reported on standard error and start-up goes on.
void claim_line(int fd);

}  // namespace bridge
