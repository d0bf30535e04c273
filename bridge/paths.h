// The settings file the bridge reads, fixed at build time. Included only by
// the bridge's own sources, which are built with the definition.
#pragma once

#ifndef TOLVANEX_SETTINGS_FILE
#error "TOLVANEX_SETTINGS_FILE names the settings file"
#endif

inline constexpr char kSettingsFile[] = TOLVANEX_SETTINGS_FILE;
