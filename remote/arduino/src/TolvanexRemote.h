/* SPDX-License-Identifier: MIT */
/*
 * The TOLVANEX remote library: the reply decoder (reply_decoder.h), the
 * session helper on top of it (command_session.h) and the texts the bridge
 * sends by itself (line_texts.h). Include this one header in a sketch.
 */
#ifndef TOLVANEX_REMOTE_H
#define TOLVANEX_REMOTE_H

#include "command_session.h"
#include "line_texts.h"
#include "reply_decoder.h"

#endif
