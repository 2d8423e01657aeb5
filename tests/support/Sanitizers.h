// Whether this program was built with AddressSanitizer (the sanitizer build adds
// UndefinedBehaviorSanitizer to it), for the few checks that mean nothing under them.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VELKO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKO_UNDER_ASAN 1
#endif
#endif
#ifndef VELKO_UNDER_ASAN
#define VELKO_UNDER_ASAN 0
#endif

// AddressSanitizer keeps freed memory in quarantine and pads every block: resident memory says
// nothing about the program then, and everything runs a few times slower.
inline constexpr bool UnderAsan = VELKO_UNDER_ASAN != 0;

// The sanitizers' runtime checks that memory is readable through a pipe of its own: in a
// process with no free descriptor that check fails, and every virtual call is reported as a
// call on an object with an invalid vptr.
inline constexpr const char *NoDescriptorsUnderSanitizers =
    "the sanitizers need free descriptors of their own: a process at its descriptor limit "
    "gets false reports";
