// A test body run in a child process of its own, for limits and signals that
// must not touch the test process.
#ifndef TESTS_SUPPORT_CHILD_PROCESS_HPP
#define TESTS_SUPPORT_CHILD_PROCESS_HPP

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs the body in a child process; its wait status (the body's value is the
// exit status).
inline int statusOfChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child) ADD_FAILURE() << "no child process";
  return status;
}

#endif  // TESTS_SUPPORT_CHILD_PROCESS_HPP
