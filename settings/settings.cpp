// SPDX-License-Identifier: MIT
// Reading settings files, and the cache that keeps every answer for the life
// of the process.
#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "settings_line.h"

namespace {

using settings::LineKind;

constexpr size_t kFileSlots = 10;
constexpr size_t kEntriesPerFile = 100;
// Keys are compared on at most this many leading characters.
constexpr size_t kKeyCompared = 128;

using LineBuffer = std::array<char, settings::kMaxLineLength + 1>;

// One answered question. Every text is a private copy; `key` null marks a free entry.
struct CacheEntry {
    char* section;  // null: the question named no section
    char* key;
    char* value;  // null: the question failed
    int result;
};

struct FileSlot {
    char* file;  // null marks a free slot
    std::array<CacheEntry, kEntriesPerFile> entries;
};

struct SettingsCache {
    std::array<FileSlot, kFileSlots> files;
};

SettingsCache settings_cache{};

// Bounded text kept across lines: the current section of a file being read.
struct SectionName {
    LineBuffer text{};
    size_t size = 0;

    void assign(std::string_view name) { size = name.copy(text.data(), text.size()); }
    std::string_view view() const { return {text.data(), size}; }
};

void copy_out(std::string_view text, char* value, size_t value_size) {
    if (!value || value_size == 0) return;
    const size_t length = text.copy(value, value_size - 1);
    value[length] = '\0';
}

bool same_section(const char* asked, const char* stored) {
    if (!asked || !stored) return asked == stored;
    return std::strcmp(asked, stored) == 0;
}

bool same_key(std::string_view key_part, std::string_view key) {
    return key_part.substr(0, kKeyCompared) == key.substr(0, kKeyCompared);
}

FileSlot* slot_of(const char* file) {
    for (FileSlot& slot : settings_cache.files) {
        if (!slot.file) return nullptr;
        if (std::strcmp(slot.file, file) == 0) return &slot;
    }
    return nullptr;
}

const CacheEntry* cached(const char* file, const char* section, const char* key) {
    const FileSlot* slot = slot_of(file);
    if (!slot) return nullptr;
    for (const CacheEntry& entry : slot->entries) {
        if (!entry.key) return nullptr;
        if (std::strcmp(entry.key, key) == 0 && same_section(section, entry.section)) {
            return &entry;
        }
    }
    return nullptr;
}

// The file's slot, or the first free one (its name copied in); null when full.
FileSlot* slot_for(const char* file) {
    if (FileSlot* slot = slot_of(file)) return slot;
    for (FileSlot& slot : settings_cache.files) {
        if (slot.file) continue;
        slot.file = strdup(file);
        return slot.file ? &slot : nullptr;
    }
    return nullptr;
}

CacheEntry* free_entry(FileSlot& slot) {
    auto* const free = std::find_if(slot.entries.begin(), slot.entries.end(),
                                    [](const CacheEntry& entry) { return entry.key == nullptr; });
    return free == slot.entries.end() ? nullptr : free;
}

char* copy_or_null(const char* text) { return text ? strdup(text) : nullptr; }

void release(CacheEntry& entry) {
    std::free(entry.section);
    std::free(entry.key);
    std::free(entry.value);
    entry = {};
}

// Stores an answer if the cache has room; a copy that cannot be made stores nothing.
void remember(const char* file, const char* section, const char* key, const char* value,
              int result) {
    FileSlot* slot = slot_for(file);
    CacheEntry* entry = slot ? free_entry(*slot) : nullptr;
    if (!entry) return;
    *entry = {copy_or_null(section), strdup(key), copy_or_null(value), result};
    const bool complete = entry->key != nullptr &&
                          (entry->section != nullptr || section == nullptr) &&
                          (entry->value != nullptr || value == nullptr);
    if (!complete) release(*entry);
}

void empty_cache() {
    for (FileSlot& slot : settings_cache.files) {
        for (CacheEntry& entry : slot.entries) release(entry);
        std::free(slot.file);
        slot.file = nullptr;
    }
}

// Only a regular file is a settings file. Opened without blocking, so that a
// FIFO without a writer is turned away instead of holding start-up in open().
FILE* open_settings_file(const char* file) {
    const int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    FILE* stream = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) stream = fdopen(fd, "r");
    if (!stream) close(fd);
    return stream;
}

// Reading stops at the first line that starts past the bound.
bool within_bound(FILE* stream) {
    const long at = std::ftell(stream);
    return at >= 0 && static_cast<size_t>(at) < kMaxSettingsFileBytes;
}

// Reads the file for the first matching key line. A NUL byte ends a line's
// text; a read error ends the reading like the end of the file.
int look_up_in_file(const char* file, const char* section, const char* key, LineBuffer& value) {
    FILE* stream = open_settings_file(file);
    if (!stream) return -1;
    int result = -2;
    LineBuffer line{};
    SectionName current;
    while (result != 0 && within_bound(stream) && std::fgets(line.data(), line.size(), stream)) {
        const settings::SettingsLine parsed = settings::parse_settings_line(line.data());
        if (parsed.kind == LineKind::section) current.assign(parsed.section);
        if (parsed.kind != LineKind::key || !same_key(parsed.key, key)) continue;
        if (section && current.view() != section) continue;
        value.fill('\0');
        parsed.value.copy(value.data(), value.size() - 1);
        result = 0;
    }
    static_cast<void>(std::fclose(stream));
    return result;
}

}  // namespace

int settings_get(const char* file, const char* section, const char* key, char* value,
                 size_t value_size) {
    if (!file) {
        empty_cache();
        return -1;
    }
    if (const CacheEntry* entry = cached(file, section, key)) {
        if (entry->value) copy_out(entry->value, value, value_size);
        return entry->result;
    }
    LineBuffer found{};
    const int result = look_up_in_file(file, section, key, found);
    remember(file, section, key, result == 0 ? found.data() : nullptr, result);
    if (result == 0) copy_out(found.data(), value, value_size);
    return result;
}
