#pragma once

// Byte searches that glibc provides (memrchr, memmem) and Windows' C library lacks. With glibc
// they are glibc's own, vectorised functions; elsewhere the portable forms below, which are
// also built on Linux so that the tests compare them with glibc's.

#include <cstddef>
#include <cstring>
#include <string_view>

// The last byte equal to AByte among the ASize bytes at AData, or null.
inline const void *PortableMemRChr(const void *AData, int AByte, std::size_t ASize)
{
    const auto *begin = static_cast<const unsigned char *>(AData);
    for (const unsigned char *p = begin + ASize; p != begin;)
        if (*--p == static_cast<unsigned char>(AByte))
            return p;
    return nullptr;
}

// The first occurrence of the ANeedleSize bytes at ANeedle among the AHaystackSize bytes at
// AHaystack, or null; an empty needle is found at AHaystack.
inline const void *PortableMemMem(const void *AHaystack, std::size_t AHaystackSize, const void *ANeedle,
                                  std::size_t ANeedleSize)
{
    if (ANeedleSize == 0)
        return AHaystack;
    if (AHaystackSize < ANeedleSize)
        return nullptr;
    // string_view::find looks for the first byte with memchr and compares from there.
    const std::string_view haystack(static_cast<const char *>(AHaystack), AHaystackSize);
    const std::size_t at = haystack.find(std::string_view(static_cast<const char *>(ANeedle), ANeedleSize));
    return at == std::string_view::npos ? nullptr : haystack.data() + at;
}

inline const void *MemRChr(const void *AData, int AByte, std::size_t ASize)
{
#if defined(__GLIBC__)
    return ::memrchr(AData, AByte, ASize);
#else
    return PortableMemRChr(AData, AByte, ASize);
#endif
}

// AHaystack and ANeedle must not be null, even for a size of 0.
inline const void *MemMem(const void *AHaystack, std::size_t AHaystackSize, const void *ANeedle,
                          std::size_t ANeedleSize)
{
#if defined(__GLIBC__)
    return ::memmem(AHaystack, AHaystackSize, ANeedle, ANeedleSize);
#else
    return PortableMemMem(AHaystack, AHaystackSize, ANeedle, ANeedleSize);
#endif
}
