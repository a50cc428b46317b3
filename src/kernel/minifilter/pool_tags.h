/* Every pool tag of the minifilter driver, as they read in memory dumps. */
#pragma once

#define MSPY_POOL_TAG(a, b, c, d) ((ULONG)(a) | ((ULONG)(b) << 8) | ((ULONG)(c) << 16) | ((ULONG)(d) << 24))

#define MSPY_TAG_RECORD MSPY_POOL_TAG('M', 's', 'p', 'y')      /* records and transaction contexts */
#define MSPY_TAG_WORK MSPY_POOL_TAG('M', 's', 'W', 'k')        /* deferred volume attachments */
