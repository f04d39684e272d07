#pragma once
// LUMIVEX_FOREIGN_ALLOCATOR is defined in builds whose heap is a sanitizer's
// allocator rather than the C library's own (AddressSanitizer,
// ThreadSanitizer, MemorySanitizer, under GCC or Clang).

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LUMIVEX_FOREIGN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMIVEX_FOREIGN_ALLOCATOR 1
#endif
