// Every endpoint of the service. A feature lists its endpoints in a table of
// its own module; adding a feature means adding its table here.

import { accountRoutes } from "./account.js";
import { authRoutes } from "./auth.js";
import { chatRoutes } from "./chats.js";
import { memberRoutes } from "./chat_members.js";
import { markRoutes } from "./marks.js";
import { messageRoutes } from "./messages.js";
import { pinRoutes } from "./pins.js";
import { laterRoutes } from "./later.js";
import { starRoutes } from "./stars.js";
import { deviceRoutes } from "./devices.js";
import { mailboxRoutes } from "./mailbox.js";
import { route, type Route } from "./http.js";
import { identityRoutes } from "./identity.js";
import { signInStepRoutes } from "./sign_in_steps.js";
import { userRoutes } from "./users.js";
import { presenceRoutes } from "./presence.js";
import { mediaRoutes } from "./media.js";
import { spaceRoutes } from "./spaces.js";
import { channelRoutes } from "./channels.js";
import { guestRoutes } from "./guests.js";
import { shareRoutes } from "./shares.js";
import { workflowRoutes } from "./workflows.js";

const healthRoutes: Route[] = [
  route("GET", "/api/health", (ctx) => ({ status: "ok", version: ctx.app.version })),
];

export function allRoutes(): Route[] {
  return [
    ...healthRoutes,
    ...authRoutes,
    ...userRoutes,
    ...identityRoutes,
    ...signInStepRoutes,
    ...accountRoutes,
    ...deviceRoutes,
    ...mailboxRoutes,
    ...chatRoutes,
    ...memberRoutes,
    ...messageRoutes,
    ...markRoutes,
    ...starRoutes,
    ...pinRoutes,
    ...laterRoutes,
    ...presenceRoutes,
    ...mediaRoutes,
    ...spaceRoutes,
    ...channelRoutes,
    ...guestRoutes,
    ...shareRoutes,
    ...workflowRoutes,
  ];
}
