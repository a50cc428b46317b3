#include <gtest/gtest.h>

#include <thread>

#include "app/service_main.h"
#include "support/dialog_finder.h"
#include "support/wait.h"
#include "ui/dialogs/unsigned_drivers_dialog.h"
#include "ui/main_window/service_stop.h"
#include "ui/toolkit/message_box.h"

namespace {

TEST(ServiceMode, DispatcherOutsideTheServiceManagerFails)
{
    // A process not started by the service manager cannot become a service: the
    // program then exits at once with the dispatcher's error.
    EXPECT_EQ(RunServiceDispatcher(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
}

}  // namespace

namespace {

// The thread that runs the program in service mode, with its dialogs and boxes; the
// test's thread plays the control handler.
TEST(ServiceStop, EndsTheArmedThreadsBoxesAndDialogsOpenOrOpenedAfterTheRequest)
{
    HANDLE armed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD uiThread = 0;
    int question = 0, error = 0, later = 0;
    INT_PTR signing = -1;
    std::thread ui([&] {
        uiThread = GetCurrentThreadId();
        ArmServiceStop();
        SetEvent(armed);
        WaitForSingleObject(requested, WaitLimitMs);
        // The request came before these: one after the other they end, with No, OK,
        // and for the signing dialog the end of the program.
        question = ShowMessageBox(nullptr, BoxQuestion, BoxText(L"Go on?"));
        error = ShowMessageBox(nullptr, BoxError, BoxText(L"Something failed"));
        signing = ShowUnsignedDriversDialog();
        // The signing dialog ended itself and took the request: this box waits for the next.
        later = ShowMessageBox(nullptr, BoxQuestion, BoxText(L"Later?"));
        DisarmServiceStop();
    });
    ASSERT_EQ(WaitForSingleObject(armed, WaitLimitMs), WAIT_OBJECT_0);
    EXPECT_FALSE(IsServiceStopRequested());
    RequestServiceStop();
    EXPECT_TRUE(IsServiceStopRequested());
    SetEvent(requested);
    HWND box = WaitForThreadDialog(uiThread, L"Question", WaitLimitMs);
    while (box && MessageBoxText(box) != L"Later?")
        box = WaitForThreadDialog(uiThread, L"Question", WaitLimitMs);
    EXPECT_NE(box, nullptr);
    RequestServiceStop();
    ui.join();
    EXPECT_EQ(question, IDNO);
    EXPECT_EQ(error, IDOK);
    EXPECT_EQ(signing, 0);
    EXPECT_EQ(later, IDNO);
    CloseHandle(armed);
    CloseHandle(requested);
}

}  // namespace
