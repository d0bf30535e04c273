// SPDX-License-Identifier: MIT
// A small remote for the TOLVANEX bridge on an Arduino Uno: the bridge's line
// on the hardware serial port (pins 0 and 1, 9600 8N1, framing 1), and what
// it does written to a second, software serial port on pins 8 (RX) and 9
// (TX) for a terminal. It asks NUMLIST, PLST 1, STOP and STATUS, one at a
// time, through the session helper: a banner, a timeout, a damaged reply or
// one no command asked for costs at most the command it falls on, and the
// console says which of these happened.
#include <SoftwareSerial.h>

#include <TolvanexRemote.h>

// The bridge's serial_port_speed and serial_protocol_version, and the pause
// between rounds; a build may set the last two (-DSMALL_REMOTE_FRAMING=0).
#ifndef SMALL_REMOTE_FRAMING
#define SMALL_REMOTE_FRAMING 1
#endif
#ifndef SMALL_REMOTE_PAUSE_MS
#define SMALL_REMOTE_PAUSE_MS 5000
#endif
static const long kLineSpeed = 9600;
static const int kFraming = SMALL_REMOTE_FRAMING;

// Before the first function: the IDE puts the prototypes it writes there.
struct Ask {
  const char* command;
  command_shape shape;
};
static const Ask kAsks[] = {
    {"NUMLIST", SHAPE_COUNT}, {"PLST 1", SHAPE_NAME}, {"STOP", SHAPE_NONE}, {"STATUS", SHAPE_STATUS}};

SoftwareSerial console(8, 9);
static char reply[96];
static command_session session;

static void send_bytes(void*, const char* bytes, size_t count) {
  Serial.write(reinterpret_cast<const uint8_t*>(bytes), count);
}

static int receive_byte(void*, uint16_t wait_ms) {
  const unsigned long start = millis();
  while (Serial.available() <= 0) {
    if (millis() - start >= wait_ms) return -1;
  }
  return Serial.read();
}

// 500 ms for a reply to start (and between its bytes); a line quiet for
// 50 ms holds no reply in flight at 9600 bit/s; each command sent at most
// three times.
static const command_session_line line = {send_bytes, receive_byte, nullptr, 500, 50, 2};

// What the helper reported besides the reply, e.g. " [banner, drained, resent]".
static void print_events(uint8_t events) {
  static const char* const names[] = {"banner", "timeout", "unasked reply", "damaged",
                                      "drained", "resent"};
  bool first = true;
  for (uint8_t bit = 0; bit < 6; ++bit) {
    if (!(events & (1u << bit))) continue;
    console.print(first ? F(" [") : F(", "));
    console.print(names[bit]);
    first = false;
  }
  if (!first) console.print(']');
}

static void ask(const Ask& asked) {
  const command_result result = command_session_ask(&session, asked.command, asked.shape);
  console.print(asked.command);
  console.print(F(": "));
  switch (result) {
    case COMMAND_REPLIED:
    case COMMAND_TOO_LONG:
      // Without the blank that framing 1 adds to a 10- or 13-byte text.
      console.write(reinterpret_cast<const uint8_t*>(reply), command_session_length(&session));
      if (result == COMMAND_TOO_LONG) console.print(F("... (too long)"));
      break;
    case COMMAND_SENT:
      console.print(F("(sent, no reply expected)"));
      break;
    case COMMAND_CONNECTION_ERROR:
      console.print(F("(the bridge cannot reach the player)"));
      break;
    default:
      console.print(F("(no reply)"));
  }
  print_events(command_session_events(&session));
  console.println();
}

void setup() {
  Serial.begin(kLineSpeed);  // 8N1
  console.begin(9600);
  command_session_init(&session, &line, kFraming, reply, sizeof reply);
}

void loop() {
  for (const Ask& each : kAsks) ask(each);
  delay(SMALL_REMOTE_PAUSE_MS);
}
