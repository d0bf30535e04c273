/* SPDX-License-Identifier: MIT */
/* Built against the installed library through its pkg-config flags. It never
 * opens a channel, so it runs without any daemon: every request gives its
 * closed-channel value, and the text helper works in place. */
#include <stdio.h>
#include <string.h>

#include "tolvanex/daemon_client.h"

int main(void) {
    char name[] = "a:b/c?d";
    const int blanked = strcmp(blank_reserved_characters(name), "a b c d") == 0;
    const int closed = get_list_count() == -1 && command_73(1) == 0 && path_text(1) == NULL &&
                       fourth_send(0, "x", 1) == -1;
    printf("blanked %d closed %d\n", blanked, closed);
    return blanked && closed ? 0 : 1;
}
