#include <gtest/gtest.h>

#include "app/service_main.h"

namespace {

TEST(ServiceMode, DispatcherOutsideTheServiceManagerFails)
{
    // A process not started by the service manager cannot become a service: the
    // program then exits at once with the dispatcher's error.
    EXPECT_EQ(RunServiceDispatcher(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
}

}  // namespace
