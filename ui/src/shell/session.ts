// The session as the shell reads it: "loading" until the core has said more.
import { useSlice, type Session } from '../core';

const LOADING: Session = {
  state: 'loading',
  user: null,
  error: null,
  firstRun: false,
  serverOrigin: '',
  defaultServerOrigin: '',
  phoneSignIn: false,
};

export function useSession(): Session {
  return useSlice('session') ?? LOADING;
}
