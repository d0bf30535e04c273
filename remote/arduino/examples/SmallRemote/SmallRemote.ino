// SPDX-License-Identifier: MIT
// A small remote for the TOLVANEX bridge on an Arduino Uno: the bridge's line
// on the hardware serial port (pins 0 and 1, 9600 8N1, framing 1), and what
// it decodes written to a second, software serial port on pins 8 (RX) and 9
// (TX) for a terminal. It asks NUMLIST, PLST 1 and STATUS, one at a time.
#include <SoftwareSerial.h>

#include <reply_decoder.h>

static const long kLineSpeed = 9600;  // the bridge's serial_port_speed
static const int kFraming = 1;        // the bridge's serial_protocol_version
static const unsigned long kReplyTimeoutMs = 500;
static const char* const kCommands[] = {"NUMLIST", "PLST 1", "STATUS"};

SoftwareSerial console(8, 9);
static char reply[96];
static reply_decoder decoder;

// The verdict for the command just sent, or REPLY_PENDING after the timeout.
static reply_verdict await_reply() {
  const unsigned long start = millis();
  while (millis() - start < kReplyTimeoutMs) {
    if (Serial.available() <= 0) continue;
    const reply_verdict verdict = reply_decoder_feed(&decoder, (uint8_t)Serial.read());
    if (verdict != REPLY_PENDING && verdict != REPLY_LOST_SYNC) return verdict;
  }
  reply_decoder_reset(&decoder);  // forget a half reply, start afresh
  return REPLY_PENDING;
}

static void ask(const char* command) {
  Serial.print(command);
  Serial.write('\r');  // CR or LF ends a command, never both
  console.print(command);
  console.print(F(": "));
  switch (await_reply()) {
    case REPLY_TEXT:
      console.write((const uint8_t*)reply, reply_decoder_length(&decoder));
      break;
    case REPLY_TOO_LONG:
      console.write((const uint8_t*)reply, reply_decoder_length(&decoder));
      console.print(F("... (too long)"));
      break;
    case REPLY_BAD_CHECKSUM:
      console.print(F("(damaged: ask again)"));
      break;
    default:
      console.print(F("(no reply)"));
  }
  console.println();
}

void setup() {
  Serial.begin(kLineSpeed);  // 8N1
  console.begin(9600);
  reply_decoder_init(&decoder, kFraming, reply, sizeof reply);
  // At boot the bridge may be in mid-reply: a STATUS puts both sides in step.
  ask("STATUS");
}

void loop() {
  for (const char* command : kCommands) ask(command);
  delay(5000);
}
