// The reference side of bench/realtime_latency: the same measurement with
// the published Node client (socket.io-client from the devserver's
// devDependencies).
//   node realtime_latency_reference.mjs ORIGIN EMAIL PASSWORD COUNT
import { createRequire } from "node:module";

const require = createRequire(new URL("../devserver/package.json", import.meta.url));
const { io } = require("socket.io-client");

const [origin, email, password, countText] = process.argv.slice(2);
const count = Number(countText);

const res = await fetch(`${origin}/auth/password/login`, {
  method: "POST",
  headers: { "Content-Type": "application/json" },
  body: JSON.stringify({ email, password, client: "native" }),
});
const { token } = await res.json();

const latencies = [];
const socket = io(origin, { path: "/socket.io", auth: { token }, transports: ["websocket", "polling"] });
socket.on("connect", () => console.log("ready"));
socket.on("message.new", (message) => {
  if (typeof message?.sent_ns !== "string") return;
  latencies.push(Number(process.hrtime.bigint() - BigInt(message.sent_ns)));
  if (latencies.length < count) return;
  latencies.sort((x, y) => x - y);
  const at = (share) => (latencies[Math.round(share * (latencies.length - 1))] / 1000).toFixed(1);
  console.log(`median_us=${at(0.5)} p99_us=${at(0.99)} events=${latencies.length}`);
  socket.disconnect();
});
