// The program's own window messages live with the lower layers that post them.
#pragma once
#include "base/window_messages.h"
