// Knowing that a thread has handled what was posted to it: the thread's message queue is
// first in, first out, so once a marker posted after a click has been handled, the
// click has been handled too. No guessing at how long that takes.
#pragma once
#include <windows.h>

#include <atomic>

class TQueueMarker {
public:
    TQueueMarker();  // on the thread whose queue it marks; that thread must pump messages
    ~TQueueMarker();
    TQueueMarker(const TQueueMarker&) = delete;
    TQueueMarker& operator=(const TQueueMarker&) = delete;

    // From another thread: posts a marker and waits until the marked thread has handled
    // it. False when it was not handled within the wait limit.
    bool Settle();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND Window = nullptr;
    std::atomic<LONG> Posted{0};
    std::atomic<LONG> Handled{0};
};
