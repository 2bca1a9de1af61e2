// Whether the tests run under a sanitizer, which reserves far more address
// space than any limit of a memory test allows.
#ifndef TESTS_SUPPORT_SANITIZERS_HPP
#define TESTS_SUPPORT_SANITIZERS_HPP

#if defined(__SANITIZE_ADDRESS__)
#define TARVEX_TEST_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TARVEX_TEST_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEX_TEST_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define TARVEX_TEST_THREAD_SANITIZER 1
#endif
#endif

// Whether the tests run under the thread sanitizer, whose shadow memory a
// memory control group counts: a run that fits a group's limit plainly does
// not fit it then.
inline bool threadSanitized() {
#if defined(TARVEX_TEST_THREAD_SANITIZER)
  return true;
#else
  return false;
#endif
}

inline bool sanitized() {
#if defined(TARVEX_TEST_ADDRESS_SANITIZER)
  return true;
#else
  return threadSanitized();
#endif
}

#endif  // TESTS_SUPPORT_SANITIZERS_HPP
