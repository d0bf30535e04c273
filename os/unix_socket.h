// SPDX-License-Identifier: MIT
// AF_UNIX stream sockets named by a path. Each returns an empty descriptor on
// failure with errno saying why (ENAMETOOLONG for a path that does not fit).
#pragma once

#include <sys/un.h>

#include <optional>
#include <string_view>

#include "unique_fd.h"

namespace os {

// The address of `path`; none when the path is empty or too long for it.
std::optional<sockaddr_un> unix_address(std::string_view path);

// A stream socket connected to `path`.
UniqueFd connect_unix(std::string_view path);
// A stream socket bound to `path` but not listening (connects are refused).
UniqueFd bind_unix(std::string_view path);
// A stream socket listening on `path`, which must not exist yet.
UniqueFd listen_unix(std::string_view path, int backlog = 16);

}  // namespace os
