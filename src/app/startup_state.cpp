/*
 * Defines the packed system version, zero until start-up stores it.
 */
#include "app/startup_state.h"

uint32_t OsVersion = 0;
