#include "app/processes_off.h"

#include "config/startup_state.h"
#include "log/process_list.h"

void ApplyProcessesOffAtStart()
{
    if (!ProcessesOffAtStart)
        return;
    ProcessList.Lock(true);
    ProcessList.SetLoggingOfAll(false);
    ProcessList.Unlock();
}
