// The user's spaces from the core's `spaces` slice, and the device-local
// choices kept with them (folded sections, the last channel shown).
import { coreCall, useSlice } from '../core';
import type { SpaceRow, SpacesState } from '../core';

export function useSpacesState(): SpacesState | undefined {
  return useSlice('spaces');
}

/** The space, null when the user is not in it, undefined until the core has sent the spaces. */
export function useSpace(spaceId: string): SpaceRow | null | undefined {
  const state = useSpacesState();
  return state && (state.spaces.find((space) => space.id === spaceId) ?? null);
}

/** The sections folded in a space's channel list. */
export function foldedSections(state: SpacesState, spaceId: string): Set<string> {
  const prefix = `${spaceId}:`;
  return new Set(state.folded.filter((entry) => entry.startsWith(prefix)).map((entry) => entry.slice(prefix.length)));
}

/** Folds or unfolds one section, keeping the other entries. */
export function toggleFolded(state: SpacesState, spaceId: string, section: string): Promise<null> {
  const entry = `${spaceId}:${section}`;
  const entries = state.folded.includes(entry) ? state.folded.filter((other) => other !== entry) : [...state.folded, entry];
  return coreCall('setSpaceFolded', { entries });
}

export const rememberChannel = (spaceId: string, chatId: string) => coreCall('rememberChannel', { spaceId, chatId });
