// When the page may open a received file, and which pictures it loads in
// full. The core decides everything about the bytes; these rules only decide
// when the page asks for them.
import type { MediaDescriptor } from '../core/surface.gen';

export const UPDATE_TO_OPEN = 'Update Velna to open this file.';
export const PHOTO_NOT_SHOWN = 'This photo could not be shown on this device. Save it to open it in another app.';
export const TOO_LONG = 'This file is too long to show. Save it to read it.';
export const DOCUMENT_NOT_SHOWN = 'This file could not be shown. Save it to open it in another app.';

/** Text files up to this size are shown; larger ones are only saved. */
export const TEXT_LIMIT = 2_097_152;
/** PDF, Word and PowerPoint files are read into the page up to this size. */
export const DOCUMENT_LIMIT = 104_857_600;

/** Descriptor versions this build reads; an absent version is 1. */
export const readableVersion = (version: number | undefined): boolean => version === undefined || version === 1 || version === 2 || version === 3;

const HEIF_TYPE = /^\s*image\/hei[cf]\b/i;
const SMALL_ENOUGH_TO_FETCH = 3_000_000;
const WIDTH_WORTH_FETCHING = 320;
const MAX_PIXEL_RATIO = 3;
/** Pixels around the visible area within which a tile starts loading. */
export const LOAD_MARGIN_PX = 600;
/** The viewer opens its neighbours ahead only up to this size. */
const NEIGHBOUR_LIMIT = 26_214_400;

export interface TileFacts {
  media: MediaDescriptor;
  /** A tile that only ever shows a poster (a video's). */
  posterOnly: boolean;
  /** The file is still on this device (an upload of the user's). */
  local: boolean;
  width: number;
  pixelRatio: number;
}

/**
 * Whether a tile loads the full picture: a tile with both a placeholder and a
 * thumbnail loads it only when the thumbnail would look coarse at the tile's
 * size and the picture is cheap to get and can be drawn here.
 */
export function loadsFullPicture({ media, posterOnly, local, width, pixelRatio }: TileFacts): boolean {
  if (posterOnly || !readableVersion(media.version)) return false;
  if (!(media.placeholder && media.thumbnail)) return true;
  return (
    !HEIF_TYPE.test(media.mime) &&
    (local || media.size <= SMALL_ENOUGH_TO_FETCH) &&
    width * Math.min(pixelRatio || 1, MAX_PIXEL_RATIO) > WIDTH_WORTH_FETCHING
  );
}

/** Whether the viewer opens a neighbouring item before it is shown. */
export function opensAhead(kind: string, media: MediaDescriptor, local: boolean): boolean {
  return kind === 'photo' && !local && readableVersion(media.version) && media.size <= NEIGHBOUR_LIMIT;
}
