/* Kernel routines that some hosts lack. The product build calls the real routines;
 * the Wine test build (MSPY_WINE_SEAMS) avoids those Wine has only as stubs, since
 * calling one kills the driver host. */
#include "mspy.h"

#ifndef MSPY_WINE_SEAMS

PIRP MSpyGetTopLevelIrp(void)
{
    return IoGetTopLevelIrp();
}

#else

/* Wine runs no request nested in another file-system operation. */
PIRP MSpyGetTopLevelIrp(void)
{
    return NULL;
}

#endif
