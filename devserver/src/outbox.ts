// Text messages and e-mails the service would send. The stand-in writes each
// to its output (that is how a developer reads a code or follows a link) and
// keeps the last few for the tests in the same process.

export interface Delivery {
  channel: "text" | "email";
  text: string;
}

const KEEP = 50;

export class Outbox {
  readonly sent: Delivery[] = [];

  send(channel: Delivery["channel"], text: string) {
    this.sent.push({ channel, text });
    if (this.sent.length > KEEP) this.sent.shift();
    // The recipient is left out: the output may be shared, the code is what a developer needs.
    console.log(`devserver ${channel}: ${text}`);
  }

  /** The last message sent on a channel. */
  last(channel: Delivery["channel"]): string | undefined {
    return this.sent.filter((d) => d.channel === channel).at(-1)?.text;
  }
}
