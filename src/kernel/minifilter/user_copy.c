/* The one routine that touches a caller's buffer. Built with a compiler that has
 * structured exception handling: a fault in the copy becomes an error, not a crash.
 * The copy runs in a routine of its own, where the handler sees the fault. */

typedef long NTSTATUS;
typedef unsigned long long SIZE_T;

#define STATUS_SUCCESS ((NTSTATUS)0)
#define STATUS_ACCESS_VIOLATION ((NTSTATUS)0xC0000005L)

__attribute__((noinline)) static void CopyBytes(volatile unsigned char* destination, const volatile unsigned char* source,
                                                SIZE_T length)
{
    while (length--)
        *destination++ = *source++;
}

NTSTATUS MSpyCopyProtected(void* destination, const void* source, SIZE_T length)
{
    __try {
        CopyBytes((volatile unsigned char*)destination, (const volatile unsigned char*)source, length);
    } __except (1) {
        return STATUS_ACCESS_VIOLATION;
    }
    return STATUS_SUCCESS;
}
