// Whether the tests run under a sanitizer, which reserves far more address
// space than any limit of a memory test allows.
#ifndef TESTS_SUPPORT_SANITIZERS_HPP
#define TESTS_SUPPORT_SANITIZERS_HPP

inline bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// Whether the tests run under the thread sanitizer, whose shadow memory a
// memory control group counts: a run that fits a group's limit plainly does
// not fit it then.
inline bool threadSanitized() {
#if defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

#endif  // TESTS_SUPPORT_SANITIZERS_HPP
