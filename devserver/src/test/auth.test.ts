import assert from "node:assert/strict";
import { describe, it } from "node:test";
import { hashPassword, verifyPassword } from "../auth.js";

describe("password hashes", () => {
  it("verify the password they were made from and no other", async () => {
    const stored = await hashPassword("correct horse");
    assert.equal(await verifyPassword("correct horse", stored), true);
    for (const other of ["correct hors", "Correct horse", "correct horse ", ""]) {
      assert.equal(await verifyPassword(other, stored), false, other);
    }
  });

  it("use a fresh salt each time", async () => {
    const [a, b] = await Promise.all([hashPassword("same"), hashPassword("same")]);
    assert.notEqual(a, b);
    assert.match(a, /^scrypt\$16384\$8\$1\$[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+$/);
  });

  it("treat a damaged stored hash as a mismatch", async () => {
    const good = await hashPassword("pw");
    const damaged = [
      "",
      "plain",
      good.replace(/^scrypt/, "bcrypt"),
      good.split("$").slice(0, 5).join("$"),
      good.replace(/\$[^$]+$/, "$"),
      good.replace("$16384$", "$abc$"),
      good.replace("$16384$", "$1000$"),
      good.replace("$16384$", "$1073741824$"),
    ];
    for (const stored of damaged) assert.equal(await verifyPassword("pw", stored), false, stored);
  });
});
