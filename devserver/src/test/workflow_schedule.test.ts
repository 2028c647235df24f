import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { instantOf, isTimeZone, nextRun, runsBetween, type Schedule } from "../workflow_schedule.js";

const ms = (iso: string) => Date.parse(iso);
const isos = (list: number[]) => list.map((t) => new Date(t).toISOString().replace(":00.000Z", "Z"));

describe("run instants", () => {
  const cases: Array<[string, Schedule, string, string, string[]]> = [
    ["Berlin at 09:00 daily across the last Sunday of March", { repeat: "daily", weekday: null, minute: 540, tz: "Europe/Berlin" },
      "2026-03-27T00:00:00Z", "2026-03-31T00:00:00Z", ["2026-03-27T08:00Z", "2026-03-28T08:00Z", "2026-03-29T07:00Z", "2026-03-30T07:00Z"]],
    ["Berlin at 09:00 daily across the last Sunday of October", { repeat: "daily", weekday: null, minute: 540, tz: "Europe/Berlin" },
      "2026-10-24T00:00:00Z", "2026-10-26T00:00:00Z", ["2026-10-24T07:00Z", "2026-10-25T08:00Z"]],
    ["New York on Sundays at 10:00 across the start of daylight saving", { repeat: "weekly", weekday: 6, minute: 600, tz: "America/New_York" },
      "2026-02-28T00:00:00Z", "2026-03-16T00:00:00Z", ["2026-03-01T15:00Z", "2026-03-08T14:00Z", "2026-03-15T14:00Z"]],
    ["New York on Sundays at 10:00 across its end", { repeat: "weekly", weekday: 6, minute: 600, tz: "America/New_York" },
      "2026-10-20T00:00:00Z", "2026-11-09T00:00:00Z", ["2026-10-25T14:00Z", "2026-11-01T15:00Z", "2026-11-08T15:00Z"]],
    ["weekdays at midnight UTC skip the weekend", { repeat: "weekdays", weekday: null, minute: 0, tz: "UTC" },
      "2026-12-13T12:00:00Z", "2026-12-21T00:00:00Z", ["2026-12-14T00:00Z", "2026-12-15T00:00Z", "2026-12-16T00:00Z", "2026-12-17T00:00Z", "2026-12-18T00:00Z", "2026-12-21T00:00Z"]],
    ["Kolkata at local midnight falls on the evening before in UTC", { repeat: "daily", weekday: null, minute: 0, tz: "Asia/Kolkata" },
      "2026-06-01T00:00:00Z", "2026-06-02T00:00:00Z", ["2026-06-01T18:30Z"]],
    ["the start is excluded and the end included", { repeat: "daily", weekday: null, minute: 60, tz: "UTC" },
      "2026-05-01T01:00:00Z", "2026-05-02T01:00:00Z", ["2026-05-02T01:00Z"]],
    ["Lord Howe moves its clocks by half an hour", { repeat: "daily", weekday: null, minute: 720, tz: "Australia/Lord_Howe" },
      "2026-04-04T00:00:00Z", "2026-04-06T00:00:00Z", ["2026-04-04T01:00Z", "2026-04-05T01:30Z"]],
  ];
  for (const [name, schedule, from, to, expected] of cases) {
    it(name, () => assert.deepEqual(isos(runsBetween(schedule, ms(from), ms(to))), expected));
  }

  it("runs a time the clocks skip at the same distance past the jump, and a repeated time the first time", () => {
    assert.equal(new Date(instantOf(Date.UTC(2026, 2, 29, 2, 30), "Europe/Berlin")).toISOString(), "2026-03-29T01:30:00.000Z");
    assert.equal(new Date(instantOf(Date.UTC(2026, 9, 25, 2, 30), "Europe/Berlin")).toISOString(), "2026-10-25T00:30:00.000Z");
  });

  it("finds the next run of a weekly schedule up to a week ahead", () => {
    const s: Schedule = { repeat: "weekly", weekday: 0, minute: 480, tz: "UTC" };
    assert.equal(new Date(nextRun(s, ms("2026-12-14T08:00:00Z"))).toISOString(), "2026-12-21T08:00:00.000Z");
  });

  it("knows the zones the platform knows", () => {
    for (const tz of ["UTC", "Europe/Berlin", "America/New_York"]) assert.ok(isTimeZone(tz), tz);
    for (const tz of ["", "Mars/Olympus", "x".repeat(65), "+05:00/../"]) assert.ok(!isTimeZone(tz), tz);
  });
});
