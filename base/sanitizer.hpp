#pragma once
// What a build with a sanitizer (KV_SANITIZE) asks of the code: nothing, in a build without one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KV_LEAK_SANITIZER 1
#endif
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define KV_THREAD_SANITIZER 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define KV_LEAK_SANITIZER 1
#define KV_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
#define KV_THREAD_SANITIZER 1
#endif
#if defined(KV_LEAK_SANITIZER) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#else
#undef KV_LEAK_SANITIZER
#endif

namespace base {

// An object that lives as long as the process and is never destroyed (the process ends without
// destructors): the leak check counts neither it nor what it holds.
inline void keep_for_the_process([[maybe_unused]] const void* object) {
#ifdef KV_LEAK_SANITIZER
  __lsan_ignore_object(object);
#endif
}

// The leak check, now: a process that ends through exit_process runs no exit handlers, so the
// check that would run at exit never does. Ends the process with the sanitizer's code when it
// finds a leak.
inline void check_leaks_now() {
#ifdef KV_LEAK_SANITIZER
  __lsan_do_leak_check();
#endif
}

}  // namespace base
