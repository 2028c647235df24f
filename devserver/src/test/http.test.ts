import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { authed, HttpError, route, Router, type Route } from "../http.js";

const noop = () => undefined;

describe("router", () => {
  const routes: Route[] = [
    route("GET", "/api/users/{user}", noop),
    route("GET", "/api/users/search", noop),
    route("GET", "/api/chats/{chat}/messages/{message}", noop),
    route("DELETE", "/api/chats/{chat}/messages/{message}", noop),
    route("POST", "/api/chats/{chat}/messages/hide", noop),
    authed("GET", "/api/me", noop),
  ];
  const router = new Router(routes);

  const cases: Array<{ method: string; path: string; route?: Route; params?: Record<string, string>; allow?: string[] }> = [
    { method: "GET", path: "/api/users/search", route: routes[1], params: {} },
    { method: "GET", path: "/api/users/u-1", route: routes[0], params: { user: "u-1" } },
    { method: "GET", path: "/api/users/a%2Fb%20c", route: routes[0], params: { user: "a/b c" } },
    { method: "GET", path: "/api/me/", route: routes[5], params: {} },
    { method: "POST", path: "/api/chats/c1/messages/hide", route: routes[4], params: { chat: "c1" } },
    { method: "DELETE", path: "/api/chats/c1/messages/hide", route: routes[3], params: { chat: "c1", message: "hide" } },
    { method: "GET", path: "/api/chats/c1/messages/m2", route: routes[2], params: { chat: "c1", message: "m2" } },
    { method: "PATCH", path: "/api/chats/c1/messages/m2", allow: ["GET", "DELETE"] },
    { method: "GET", path: "/api/users/%E0%A4%A", },
    { method: "GET", path: "/api/users" },
    { method: "GET", path: "/api/users/a/b" },
    { method: "GET", path: "/API/me" },
  ];
  for (const c of cases) {
    it(`${c.method} ${c.path}`, () => {
      const m = router.match(c.method, c.path);
      if (c.route) {
        assert.equal(m.kind, "found");
        if (m.kind !== "found") return;
        assert.equal(m.route, c.route);
        assert.deepEqual(m.params, c.params);
      } else if (c.allow) {
        assert.equal(m.kind, "method");
        if (m.kind === "method") assert.deepEqual([...m.allow].sort(), [...c.allow].sort());
      } else {
        assert.equal(m.kind, "none");
      }
    });
  }

  it("refuses the same endpoint twice, whatever its parameter names", () => {
    assert.throws(() => new Router([route("GET", "/a/{x}", noop), route("GET", "/a/{y}", noop)]), /twice/);
    assert.doesNotThrow(() => new Router([route("GET", "/a/{x}", noop), route("PUT", "/a/{y}", noop)]));
  });

  it("refuses malformed patterns", () => {
    assert.throws(() => new Router([route("GET", "a/b", noop)]));
    assert.throws(() => new Router([route("GET", "/a/{b", noop)]));
  });
});

describe("error body", () => {
  it("carries only the fields that were given", () => {
    assert.deepEqual(new HttpError(404, "Not found.").body(), { detail: "Not found." });
    const at = new Date("2030-01-02T03:04:05.000Z");
    assert.deepEqual(new HttpError(429, "Wait.", { code: "slow_down", retryAt: at, upgrade: true }).body(), {
      detail: "Wait.",
      error: "slow_down",
      retry_at: "2030-01-02T03:04:05.000Z",
      upgrade: true,
    });
  });
});
