// A stand-in for the host's event channel, for tests: pulls wait until the test sends something.
import { fakeHost, jsonAnswer, type Received } from './fake-host';

export const hostEvent = (event: string, payload: unknown) =>
  jsonAnswer({ event, payload }, { 'x-velna-channel': 'json' });

export const closedAnswer = () => new Response(null, { headers: { 'x-velna-channel': 'closed' } });

/** `answer` handles every call other than a channel pull. */
export function eventHost(answer: (request: Received) => Response = () => jsonAnswer(null)) {
  const queued: Response[] = [];
  const waiting: ((response: Response) => void)[] = [];
  let outstanding = 0;
  let mostOutstanding = 0;

  const host = fakeHost(async (request) => {
    if (request.command !== '__channel_next') return answer(request);
    outstanding += 1;
    mostOutstanding = Math.max(mostOutstanding, outstanding);
    try {
      return await (queued.shift() ?? new Promise<Response>((resolve) => waiting.push(resolve)));
    } finally {
      outstanding -= 1;
    }
  });

  return {
    ...host,
    /** Answers the waiting pull, or the next one. */
    send(response: Response) {
      const pull = waiting.shift();
      if (pull) pull(response);
      else queued.push(response);
    },
    pulls: () => host.received.filter((r) => r.command === '__channel_next'),
    /** The most pulls that were ever waiting at once. */
    mostOutstanding: () => mostOutstanding,
  };
}
