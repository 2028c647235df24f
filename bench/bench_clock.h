/* Monotonic milliseconds and an interrupt-proof pause, shared by the C helpers
 * of the whole-program benchmarks. */
#ifndef VELNA_BENCH_CLOCK_H
#define VELNA_BENCH_CLOCK_H

#include <errno.h>
#include <time.h>

static inline double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static inline void sleep_ms(double ms) {
  struct timespec ts = {(time_t)(ms / 1e3), (long)((ms - (double)(time_t)(ms / 1e3) * 1e3) * 1e6)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

#endif
