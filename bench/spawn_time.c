/* Times spawn-to-exit of one or more commands from this process, so that no
 * shell start-up is counted. Several commands take turns, run by run, so that
 * a change in the machine's load touches them all alike.
 *
 *   bench_spawn_time [-n N] [--warmup K] [--settle-ms MS] -- \
 *       LABEL COMMAND [ARGS...] [::: LABEL COMMAND [ARGS...]]...
 *     -n N         timed runs of each command (20)
 *     --warmup K   untimed runs of each command first (1)
 *     --settle-ms  pause after the warm-up runs, for work they set off in
 *                  other processes to calm down
 *
 * Prints one line per command:
 *   label=<L> median_ms=<ms> min_ms=<ms> p90_ms=<ms> max_ms=<ms> n=<N>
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

#include "bench_clock.h"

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
    /* Its output would mix with the result lines. */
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

typedef struct {
  const char* label;
  char** argv;
  double* samples;
} Subject;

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

  /* Split "LABEL CMD ARGS ::: LABEL CMD ARGS" in place. */
  Subject subjects[16];
  int count = 0;
  while (i < argc && count < 16) {
    int end = i;
    while (end < argc && strcmp(argv[end], ":::") != 0) end++;
    if (end - i < 2) break;
    argv[end < argc ? end : argc] = NULL;
    subjects[count].label = argv[i];
    subjects[count].argv = &argv[i + 1];
    subjects[count].samples = calloc((size_t)n, sizeof(double));
    if (subjects[count].samples == NULL) return 2;
    count++;
    i = end + 1;
  }
  if (count == 0 || n < 1 || i < argc) {
    fprintf(stderr,
            "usage: bench_spawn_time [-n N] [--warmup K] [--settle-ms MS] -- LABEL COMMAND [ARGS...] "
            "[::: LABEL COMMAND [ARGS...]]...\n");
    return 2;
  }

  /* Warm-up runs fill the page cache, so every timed run starts alike. */
  for (int k = 0; k < warmup; k++)
    for (int s = 0; s < count; s++)
      if (run_once(subjects[s].argv) < 0) return 1;
  if (settle > 0) sleep_ms(settle);

  /* Turns rotate so that no command always runs right after another one. */
  for (int k = 0; k < n; k++) {
    for (int t = 0; t < count; t++) {
      Subject* s = &subjects[(t + k) % count];
      s->samples[k] = run_once(s->argv);
      if (s->samples[k] < 0) return 1;
    }
  }

  for (int s = 0; s < count; s++) {
    double* v = subjects[s].samples;
    qsort(v, (size_t)n, sizeof *v, compare);
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    int p90 = (int)((n - 1) * 0.9 + 0.5);
    printf("label=%s median_ms=%.2f min_ms=%.2f p90_ms=%.2f max_ms=%.2f n=%d\n", subjects[s].label, median, v[0],
           v[p90], v[n - 1], n);
    free(v);
  }
  return 0;
}
