// Process-wide start-up state read by other subsystems.
#pragma once
#include <cstdint>

// Operating system version: major << 8 | minor (0x0500 Windows 2000, 0x0600 Vista).
extern uint32_t OsVersion;
