/* SPDX-License-Identifier: MIT */
/*
 * The texts the bridge sends on the serial line outside any command's own
 * answer, and the one every unknown line gets: defined once, for the bridge
 * that sends them and for the remote device, the command-line remote and the
 * tests that recognise them. Plain C (also C++): a remote's firmware copies
 * this file beside the reply decoder.
 *
 * A reply is the banner or the connection error only when its whole text is
 * one of these: a list or a track may well be named "TOLVANEX Live".
 */
#ifndef TOLVANEX_LINE_TEXTS_H
#define TOLVANEX_LINE_TEXTS_H

/* Sent once at each start, before the first command is read. */
#define TOLVANEX_BANNER "TOLVANEX 1.2 $Revision: 1.26 $"

/* Sent in place of the banner when the daemon cannot be reached, or after the
 * daemon stopped answering: with a CR LF of its own inside the text, so that
 * framing 0 shows it as this line and an empty one. The bridge then ends. */
#define TOLVANEX_CONNECTION_ERROR "ERROR Couldn't connect to zuzov\r\n"

/* The reply to a line that names no command, or names one wrongly. */
#define TOLVANEX_INVALID_COMMAND "Invalid command"

#endif
