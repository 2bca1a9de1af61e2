// Whether the program under test was built with the test-only switches of
// the allocation faults and the paused phases (TARVEX_ALLOCATION_FAULTS).
#ifndef TESTS_SUPPORT_TEST_SWITCHES_HPP
#define TESTS_SUPPORT_TEST_SWITCHES_HPP

#if defined(TARVEX_ALLOCATION_FAULTS)
inline constexpr bool kSwitchBuilt = true;
#else
inline constexpr bool kSwitchBuilt = false;
#endif

#endif  // TESTS_SUPPORT_TEST_SWITCHES_HPP
