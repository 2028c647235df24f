/* Start-to-first-paint probe: spawns a command and polls one row of the X
 * screen until a run of pixels in a given colour appears, the way a person
 * would notice it. Then quits the command with SIGTERM.
 *
 *   bench_first_paint_probe [options] -- COMMAND [ARGS...]
 *     --colour RRGGBB     colour that marks the painted interface (EFEDE6)
 *     --window RRGGBB     colour of the window's own background (F8F7F3)
 *     --tolerance N       allowed difference per channel (2)
 *     --run N             consecutive matching pixels needed (24)
 *     --row Y             screen row to watch (middle of the screen)
 *     --interval-ms N     pause between two looks at the screen (2)
 *     --timeout-ms N      give up after this long (60000)
 *     --hold-ms N         keep the command running after the paint (1000),
 *                         so caches it writes late exist for the next start
 *
 * Prints one line:  paint_ms=<ms> window_ms=<ms> polls=<n> exit=<status>
 * window_ms is when the window's background first showed (-1 if never seen
 * before the paint). Exits 0 only when the paint was seen and the command
 * ended with status 0.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bench_clock.h"

typedef struct {
  int r, g, b;
} Rgb;

static Rgb parse_rgb(const char* text) {
  unsigned long value = strtoul(text, NULL, 16);
  Rgb c = {(int)((value >> 16) & 0xff), (int)((value >> 8) & 0xff), (int)(value & 0xff)};
  return c;
}

static int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    shift++;
  }
  return shift;
}

typedef struct {
  Display* display;
  Window root;
  int width, row;
  unsigned long rmask, gmask, bmask;
  int rshift, gshift, bshift;
  int tolerance, run;
} Watch;

static int close_to(int a, int b, int tolerance) { return abs(a - b) <= tolerance; }

/* Looks at the watched row once; sets the found flags for each colour that
 * appears as a long enough run. */
static int look(Watch* s, Rgb paint, Rgb window, int* saw_paint, int* saw_window) {
  XImage* image = XGetImage(s->display, s->root, 0, s->row, (unsigned)s->width, 1, AllPlanes, ZPixmap);
  if (image == NULL) return -1;
  int paint_run = 0, window_run = 0;
  *saw_paint = 0;
  *saw_window = 0;
  for (int x = 0; x < s->width; x++) {
    unsigned long pixel = XGetPixel(image, x, 0);
    int r = (int)((pixel & s->rmask) >> s->rshift);
    int g = (int)((pixel & s->gmask) >> s->gshift);
    int b = (int)((pixel & s->bmask) >> s->bshift);
    int is_paint = close_to(r, paint.r, s->tolerance) && close_to(g, paint.g, s->tolerance) &&
                   close_to(b, paint.b, s->tolerance);
    int is_window = close_to(r, window.r, s->tolerance) && close_to(g, window.g, s->tolerance) &&
                    close_to(b, window.b, s->tolerance);
    paint_run = is_paint ? paint_run + 1 : 0;
    window_run = is_window ? window_run + 1 : 0;
    if (paint_run >= s->run) *saw_paint = 1;
    if (window_run >= s->run) *saw_window = 1;
  }
  XDestroyImage(image);
  return 0;
}

/* Ends the command and everything it started in its process group; returns
 * the command's wait status. */
static int finish(pid_t child, int* status) {
  kill(child, SIGTERM);
  double deadline = now_ms() + 15000;
  int reaped = 0;
  while (now_ms() < deadline) {
    pid_t done = waitpid(child, status, WNOHANG);
    if (done == child) {
      reaped = 1;
      break;
    }
    sleep_ms(10);
  }
  if (!reaped) {
    kill(-child, SIGKILL);
    waitpid(child, status, 0);
    return -1;
  }
  /* Helper processes (web engine children) die with their parent; wait for
   * them so they do not run into the next start. */
  deadline = now_ms() + 5000;
  while (kill(-child, 0) == 0 && now_ms() < deadline) sleep_ms(10);
  if (kill(-child, 0) == 0) kill(-child, SIGKILL);
  return 0;
}

int main(int argc, char** argv) {
  Rgb paint = parse_rgb("EFEDE6"), window = parse_rgb("F8F7F3");
  int tolerance = 2, run = 24, row = -1;
  double interval = 2, timeout = 60000, hold = 1000;
  int i = 1;
  for (; i < argc; i++) {
    if (strcmp(argv[i], "--") == 0) {
      i++;
      break;
    }
    if (i + 1 >= argc) break;
    if (strcmp(argv[i], "--colour") == 0) paint = parse_rgb(argv[++i]);
    else if (strcmp(argv[i], "--window") == 0) window = parse_rgb(argv[++i]);
    else if (strcmp(argv[i], "--tolerance") == 0) tolerance = atoi(argv[++i]);
    else if (strcmp(argv[i], "--run") == 0) run = atoi(argv[++i]);
    else if (strcmp(argv[i], "--row") == 0) row = atoi(argv[++i]);
    else if (strcmp(argv[i], "--interval-ms") == 0) interval = atof(argv[++i]);
    else if (strcmp(argv[i], "--timeout-ms") == 0) timeout = atof(argv[++i]);
    else if (strcmp(argv[i], "--hold-ms") == 0) hold = atof(argv[++i]);
    else {
      fprintf(stderr, "first_paint_probe: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: bench_first_paint_probe [options] -- COMMAND [ARGS...]\n");
    return 2;
  }

  Watch s = {0};
  s.display = XOpenDisplay(NULL);
  if (s.display == NULL) {
    fprintf(stderr, "first_paint_probe: cannot open the display\n");
    return 2;
  }
  int screen = DefaultScreen(s.display);
  s.root = RootWindow(s.display, screen);
  s.width = DisplayWidth(s.display, screen);
  s.row = row >= 0 ? row : DisplayHeight(s.display, screen) / 2;
  Visual* visual = DefaultVisual(s.display, screen);
  s.rmask = visual->red_mask;
  s.gmask = visual->green_mask;
  s.bmask = visual->blue_mask;
  s.rshift = mask_shift(s.rmask);
  s.gshift = mask_shift(s.gmask);
  s.bshift = mask_shift(s.bmask);
  s.tolerance = tolerance;
  s.run = run;

  /* A leftover window from an earlier start would be mistaken for a paint. */
  int saw_paint = 0, saw_window = 0;
  double clear_deadline = now_ms() + 5000;
  do {
    if (look(&s, paint, window, &saw_paint, &saw_window) != 0) return 2;
    if (!saw_paint && !saw_window) break;
    sleep_ms(20);
  } while (now_ms() < clear_deadline);
  if (saw_paint || saw_window) {
    fprintf(stderr, "first_paint_probe: the screen already shows the colours before the start\n");
    return 2;
  }

  double start = now_ms();
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    setpgid(0, 0);
    /* Standard output carries only the probe's result line. */
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[i], &argv[i]);
    perror(argv[i]);
    _exit(127);
  }
  setpgid(child, child);

  double window_ms = -1, paint_ms = -1;
  long polls = 0;
  int status = 0, ended_early = 0;
  while (now_ms() - start < timeout) {
    if (look(&s, paint, window, &saw_paint, &saw_window) != 0) break;
    polls++;
    double t = now_ms() - start;
    if (saw_window && window_ms < 0) window_ms = t;
    if (saw_paint) {
      paint_ms = t;
      break;
    }
    if (waitpid(child, &status, WNOHANG) == child) {
      ended_early = 1;
      break;
    }
    sleep_ms(interval);
  }

  if (ended_early) {
    fprintf(stderr, "first_paint_probe: the command ended before painting (status %d)\n", status);
    printf("paint_ms=-1 window_ms=%.1f polls=%ld exit=%d\n", window_ms, polls,
           WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 1;
  }
  if (paint_ms >= 0) sleep_ms(hold);
  int killed = finish(child, &status) != 0;
  int code = killed ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  printf("paint_ms=%.1f window_ms=%.1f polls=%ld exit=%d\n", paint_ms, window_ms, polls, code);
  XCloseDisplay(s.display);
  if (paint_ms < 0) fprintf(stderr, "first_paint_probe: no paint within %.0f ms\n", timeout);
  return paint_ms >= 0 && code == 0 ? 0 : 1;
}
