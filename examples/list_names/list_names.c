/* SPDX-License-Identifier: MIT */
/* Prints the player daemon's revision text and the names of its lists.
 * An optional argument names the daemon's socket, in place of the library's own. */
#include <stdio.h>

#include "tolvanex/daemon_client.h"

static const char* or_none(const char* text) { return text ? text : "(none)"; }

int main(int argc, char** argv) {
    if (argc > 1 && !tolvanex_set_daemon_socket(argv[1])) {
        fprintf(stderr, "list_names: not a usable socket path: %s\n", argv[1]);
        return 2;
    }
    if (!client_open(0)) {
        char why[256];
        fprintf(stderr, "list_names: %s\n", tolvanex_describe_open_failure(why, sizeof why));
        return 1;
    }
    printf("revision: %s\n", or_none(get_revision()));
    const int32_t count = get_list_count();
    for (int32_t list = 1; list <= count; ++list) {
        printf("list %d: %s\n", (int)list, or_none(get_list_text(list)));
    }
    client_close();
    return count < 0 ? 1 : 0;
}
