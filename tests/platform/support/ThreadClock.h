#pragma once
// CPU time of the calling thread, for tests that guard against work that
// grows out of bounds: unlike the wall clock it does not count the time
// other processes of a busy machine (or a parallel test run) take.

#include <ctime>

namespace qd::test {

inline double ThreadCpuMilliseconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) * 1000.0 + double(T.tv_nsec) / 1e6;
}

}  // namespace qd::test
