/* Prints the player daemon's revision text and the names of its lists. */
#include <stdio.h>

#include "tolvanex/daemon_client.h"

static const char* or_none(const char* text) { return text ? text : "(none)"; }

int main(void) {
    if (!client_open(0)) {
        fprintf(stderr, "list_names: the player daemon does not answer\n");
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
