// SPDX-License-Identifier: MIT
// What the bridge's programs differ in: the path of the settings file.
#include "paths.h"

#ifndef TOLVANEX_SETTINGS_FILE
#error "TOLVANEX_SETTINGS_FILE names the settings file"
#endif

extern const char kSettingsFile[] = TOLVANEX_SETTINGS_FILE;
