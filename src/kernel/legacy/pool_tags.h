/* Every pool tag of the legacy filter driver, as they read in memory dumps. */
#pragma once

#define VANT_POOL_TAG(a, b, c, d) ((ULONG)(a) | ((ULONG)(b) << 8) | ((ULONG)(c) << 16) | ((ULONG)(d) << 24))

#define VANT_TAG_RECORD VANT_POOL_TAG('V', 't', 'L', 'r') /* records and cached names */
#define VANT_TAG_NAME VANT_POOL_TAG('N', 'l', 'P', 't')   /* name buffers */
#define VANT_TAG_ATTACH VANT_POOL_TAG('V', 't', 'A', 'a') /* names given to attach requests */
#define VANT_TAG_SECURITY VANT_POOL_TAG('V', 't', 'S', 'd') /* the control device's access list */
