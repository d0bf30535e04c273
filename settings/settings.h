// SPDX-License-Identifier: MIT
/*
 * Settings lookup in INI-style files, with a process-wide cache.
 *
 * settings_get answers "what is `key` in `file`" (within `section`, or in any
 * section when `section` is null) and remembers every answer, found or not, so
 * that each distinct question reads the file at most once. The cache holds up
 * to 10 files of 100 questions each; questions beyond that are answered from
 * the file every time. Nothing is printed. Not safe for concurrent use.
 */
#pragma once

#include <cstddef>

// A settings file holds a few hundred bytes; reading stops after this many, so
// that a huge or endless file cannot hold up start-up, with room to spare for
// any real file.
inline constexpr size_t kMaxSettingsFileBytes = size_t{64} * 1024;

// Results: 0 found, and the value written to `value` (cut to `value_size` - 1
// bytes and NUL-ended; nothing is written when `value` is null or `value_size` 0);
// -1 the file cannot be opened or is not a regular file (a folder, a FIFO, a
// device), or `file` is null;
// -2 the file was read and holds no matching key. On -1 and -2 `value` is left as
// it was. A null `file` empties the cache and frees what it held. `key` must not
// be null when `file` is given.
int settings_get(const char* file, const char* section, const char* key, char* value,
                 size_t value_size);
