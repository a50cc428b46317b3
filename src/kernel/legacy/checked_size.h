/* Arithmetic on sizes that come from outside the driver. Every sum and product is
 * checked; a result that does not fit is refused, never wrapped. Plain types only, so
 * that tests can include it too. */
#pragma once

static inline BOOLEAN VantAddSizes(SIZE_T first, SIZE_T second, SIZE_T* sum)
{
    if (first > (SIZE_T)-1 - second)
        return FALSE;
    *sum = first + second;
    return TRUE;
}

static inline BOOLEAN VantMultiplySizes(SIZE_T first, SIZE_T second, SIZE_T* product)
{
    if (second != 0 && first > (SIZE_T)-1 / second)
        return FALSE;
    *product = first * second;
    return TRUE;
}

/* A device path never needs more than a few hundred characters; longer names that
 * callers send are refused before anything is allocated for them. */
#define VANT_MAX_DEVICE_NAME_CHARS 512u
/* The most a counted UTF-16 string of the kernel can hold, in bytes. */
#define VANT_MAX_COUNTED_STRING_BYTES 0xFFFEu

/* The bytes of `prefixChars` characters followed by `nameChars` characters, without a
 * terminator; FALSE when the name is too long or the sum would not fit a counted string. */
static inline BOOLEAN VantJoinedNameBytes(SIZE_T prefixChars, SIZE_T nameChars, SIZE_T* bytes)
{
    SIZE_T chars;
    if (nameChars > VANT_MAX_DEVICE_NAME_CHARS)
        return FALSE;
    if (!VantAddSizes(prefixChars, nameChars, &chars) || !VantMultiplySizes(chars, sizeof(WCHAR), bytes))
        return FALSE;
    return *bytes <= VANT_MAX_COUNTED_STRING_BYTES;
}
