/* Kernel routines that some hosts lack. The product build calls the real routines;
 * the Wine test build (MSPY_WINE_SEAMS) avoids those Wine has only as stubs, since
 * calling one kills the driver host. */
#include "mspy.h"

#ifndef MSPY_WINE_SEAMS

PIRP MSpyGetTopLevelIrp(void)
{
    return IoGetTopLevelIrp();
}

BOOLEAN MSpyCallerIs32Bit(void)
{
    return IoIs32bitProcess(NULL);
}

#else

/* Wine runs no request nested in another file-system operation. */
PIRP MSpyGetTopLevelIrp(void)
{
    return NULL;
}

/* The tests run 64-bit programs only. */
BOOLEAN MSpyCallerIs32Bit(void)
{
    return FALSE;
}

#endif
