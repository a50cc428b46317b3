/*
 * Posts numbered messages to a message-only window and waits until the window's own thread has
 * recorded the number in an atomic counter. The number travels in wParam, and the window's user
 * data leads the static procedure back to its object.
 */
#include "support/queue_marker.h"

#include "support/wait.h"

namespace {

constexpr UINT MarkerMessage = WM_APP + 0x3A1;
constexpr const wchar_t* ClassName = L"VantrelTestQueueMarker";

}  // namespace

TQueueMarker::TQueueMarker()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    Window = CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TQueueMarker::~TQueueMarker()
{
    if (Window)
        DestroyWindow(Window);
}

bool TQueueMarker::Settle()
{
    // With Posted at 2, this call posts 3 and waits for Handled to reach 3; a later marker handled
    // meanwhile also satisfies it.
    LONG marker = ++Posted;
    if (!Window || !PostMessageW(Window, MarkerMessage, static_cast<WPARAM>(marker), 0))
        return false;
    return WaitUntil([&] { return Handled.load() >= marker; });
}

LRESULT CALLBACK TQueueMarker::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == MarkerMessage) {
        auto* self = reinterpret_cast<TQueueMarker*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self)
            self->Handled.store(static_cast<LONG>(wParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
