/* SPDX-License-Identifier: MIT */
/* A program with its own stop, play and get_status (and other names the header
 * gives by default): it sees only the library's prefixed names, links against
 * either library, and calls both its own functions and the library's. Without a daemon every
 * request gives its closed-channel value. */
#define TOLVANEX_NO_SHORT_NAMES
#include <stdio.h>

#include "tolvanex/daemon_client.h"

/* Every short name is free for the program's own use. */
typedef int DaemonMessage;
enum { REQ_STOP = 99, DAEMON_STATUS_OK = 1, CLIENT_OPEN_NOTIFICATION = 2 };
static int message_put_text(DaemonMessage text) { return text + REQ_STOP; }

static int stopped;
int stop(void) { return ++stopped; }
int play(int list) { return list * 2; }
int get_status(void) { return 7; }

int main(void) {
    int32_t list = 5;
    const int ours = stop() == 1 && play(3) == 6 && get_status() == 7 &&
                     message_put_text(DAEMON_STATUS_OK) == 100 && CLIENT_OPEN_NOTIFICATION == 2;
    const int theirs = tolvanex_stop() == -1 && tolvanex_play(1, 1, 0) == -1 &&
                       tolvanex_get_status(&list, NULL, NULL, NULL) == -1 && list == 5 &&
                       tolvanex_text_query_5(1, 1)[0] == '\0';
    printf("ours %d theirs %d\n", ours, theirs);
    return ours && theirs ? 0 : 1;
}
