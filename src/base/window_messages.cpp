#include "base/window_messages.h"

namespace {

// How many threads of this process are sending one of the program's messages.
volatile LONG OwnSends = 0;

}  // namespace

LRESULT SendProgramMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    InterlockedIncrement(&OwnSends);
    LRESULT result = SendMessageW(window, message, wParam, lParam);
    InterlockedDecrement(&OwnSends);
    return result;
}

bool IsForeignProgramMessage(UINT message)
{
    return IsProgramMessage(message) && InSendMessageEx(nullptr) != ISMEX_NOSEND &&
           InterlockedCompareExchange(&OwnSends, 0, 0) == 0;
}
