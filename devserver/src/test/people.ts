// Four signed-in demo people on one test server, each with a short way to call the API as them.

import { call, DEMO_A, DEMO_B, DEMO_C, DEMO_D, signIn, type Answer } from "./helpers.js";

export interface Person {
  id: string;
  token: string;
  get(path: string): Promise<Answer>;
  post(path: string, body?: unknown): Promise<Answer>;
  patch(path: string, body: unknown): Promise<Answer>;
  put(path: string, body: unknown): Promise<Answer>;
  del(path: string): Promise<Answer>;
}

export async function person(server: { url: string }, email: string): Promise<Person> {
  const { token, user } = await signIn(server, email);
  const as = (method: string) => (path: string, body?: unknown) => call(server, method, path, { token, ...(body === undefined ? {} : { body }) });
  return { id: user.id, token, get: as("GET"), post: as("POST"), patch: as("PATCH"), put: as("PUT"), del: as("DELETE") };
}

export const fourPeople = (server: { url: string }) => Promise.all([DEMO_A, DEMO_B, DEMO_C, DEMO_D].map((email) => person(server, email)));

/** The answer's JSON when the status is the one expected; otherwise fails with the answer's text. */
export function expect(res: Answer, status: number): any {
  if (res.status !== status) throw new Error(`expected ${status}, got ${res.status}: ${res.text}`);
  return res.json;
}
