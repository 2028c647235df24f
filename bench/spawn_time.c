/* Times spawn-to-exit of a command, N times in a row, from this process so
 * that no shell start-up is counted.
 *
 *   bench_spawn_time [-n N] [--warmup K] [--settle-ms MS] -- COMMAND [ARGS...]
 *     --settle-ms  pause after the warm-up runs, for work they set off in
 *                  other processes to calm down
 *
 * Prints one line:  median_ms=<ms> min_ms=<ms> p90_ms=<ms> max_ms=<ms> n=<N>
 * Exits 1 if any run ended with a status other than 0.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

/* One run; returns its wall time, or -1 when it did not end with 0. */
static double run_once(char** command) {
  double start = now_ms();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    /* Its output would mix with the result line. */
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(command[0], command);
    perror(command[0]);
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  double elapsed = now_ms() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "spawn_time: %s ended with status %d\n", command[0],
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return -1;
  }
  return elapsed;
}

int main(int argc, char** argv) {
  int n = 20, warmup = 1, i = 1;
  double settle = 0;
  for (; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) {
      i++;
      break;
    }
    if (i + 1 >= argc) break;
    if (strcmp(argv[i], "-n") == 0) n = atoi(argv[++i]);
    else if (strcmp(argv[i], "--warmup") == 0) warmup = atoi(argv[++i]);
    else if (strcmp(argv[i], "--settle-ms") == 0) settle = atof(argv[++i]);
    else {
      fprintf(stderr, "spawn_time: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i >= argc || n < 1) {
    fprintf(stderr, "usage: bench_spawn_time [-n N] [--warmup K] [--settle-ms MS] -- COMMAND [ARGS...]\n");
    return 2;
  }
  char** command = &argv[i];

  /* Warm-up runs fill the page cache, so every timed run starts alike. */
  for (int k = 0; k < warmup; k++)
    if (run_once(command) < 0) return 1;
  if (settle > 0) {
    struct timespec ts = {(time_t)(settle / 1e3), (long)((settle - (double)(time_t)(settle / 1e3) * 1e3) * 1e6)};
    nanosleep(&ts, NULL);
  }

  double* samples = calloc((size_t)n, sizeof *samples);
  if (samples == NULL) return 2;
  for (int k = 0; k < n; k++) {
    samples[k] = run_once(command);
    if (samples[k] < 0) return 1;
  }
  qsort(samples, (size_t)n, sizeof *samples, compare);
  double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  int p90 = (int)((n - 1) * 0.9 + 0.5);
  printf("median_ms=%.2f min_ms=%.2f p90_ms=%.2f max_ms=%.2f n=%d\n", median, samples[0], samples[p90],
         samples[n - 1], n);
  free(samples);
  return 0;
}
