// SPDX-License-Identifier: MIT
// The settings file the bridge reads, fixed at build time: each program
// compiles its own path in paths.cpp.
#pragma once

extern const char kSettingsFile[];
