// When a recurring workflow runs: at a minute after local midnight in its
// IANA time zone, every day, every weekday or one weekday a week. Local times
// become instants through the platform's time-zone data (Intl), so changes of
// daylight saving time fall where that zone has them. A local time that does
// not exist on a day (clocks jumping forward over it) runs at the same
// distance past the jump; one that happens twice runs the first time.

export type Repeat = "daily" | "weekdays" | "weekly";

export interface Schedule {
  repeat: Repeat;
  /** 0 (Monday) to 6 (Sunday); weekly only. */
  weekday: number | null;
  /** Minutes after local midnight, 0 to 1439. */
  minute: number;
  tz: string;
}

const DAY_MS = 86_400_000;
const formats = new Map<string, Intl.DateTimeFormat>();

function formatFor(tz: string): Intl.DateTimeFormat {
  let format = formats.get(tz);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", {
      timeZone: tz,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
      second: "numeric",
    });
    formats.set(tz, format);
  }
  return format;
}

/** Whether the platform knows the zone. */
export function isTimeZone(tz: string): boolean {
  if (tz.length === 0 || tz.length > 64) return false;
  try {
    formatFor(tz);
    return true;
  } catch {
    return false;
  }
}

/** The wall-clock reading in `tz` at `ms`, as if that reading were UTC (milliseconds). */
function wallClock(ms: number, tz: string): number {
  const parts = Object.fromEntries(formatFor(tz).formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  return Date.UTC(Number(parts["year"]), Number(parts["month"]) - 1, Number(parts["day"]), Number(parts["hour"]), Number(parts["minute"]), Number(parts["second"]));
}

const offsetAt = (ms: number, tz: string) => wallClock(ms, tz) - Math.floor(ms / 1000) * 1000;

/** The instant at which the clocks of `tz` read `wall` (a wall-clock reading written as UTC milliseconds). */
export function instantOf(wall: number, tz: string): number {
  // The offsets just before and after the reading; they differ only near a change of the clocks.
  const before = offsetAt(wall - DAY_MS / 2, tz);
  const after = offsetAt(wall + DAY_MS / 2, tz);
  const early = wall - before;
  if (wallClock(early, tz) === wall) return early;
  const late = wall - after;
  if (wallClock(late, tz) === wall) return late;
  // Skipped by the clocks: the reading under the earlier offset lands past the jump.
  return early;
}

/** The run instants (milliseconds) after `from` and up to `to`, in order. */
export function runsBetween(s: Schedule, from: number, to: number): number[] {
  const out: number[] = [];
  const first = wallClock(from, s.tz);
  // From the local day before `from` to the day after `to`: offsets are under a day.
  const startDay = Math.floor(first / DAY_MS) - 1;
  const days = Math.ceil((to - from) / DAY_MS) + 3;
  for (let k = 0; k < days; k++) {
    const dayStart = (startDay + k) * DAY_MS;
    const weekday = (new Date(dayStart).getUTCDay() + 6) % 7;
    if (s.repeat === "weekdays" && weekday > 4) continue;
    if (s.repeat === "weekly" && weekday !== s.weekday) continue;
    const at = instantOf(dayStart + s.minute * 60_000, s.tz);
    if (at > from && at <= to) out.push(at);
  }
  return out;
}

/** The first run instant after `from`. */
export function nextRun(s: Schedule, from: number): number {
  return runsBetween(s, from, from + 8 * DAY_MS)[0]!;
}
