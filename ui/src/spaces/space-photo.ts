// A space's picture from a file the admin picks: the file goes through the
// upload spool and is prepared as a photo for sending (location removed);
// the core sets the prepared photo's thumbnail as the picture, so the
// picture other people load is never an address the page chose.
import { coreCall } from '../core';
import type { SpoolStore } from '../bridge';

export const NOT_READ = 'This photo could not be read. Choose it again.';

export async function setSpacePicture(spool: SpoolStore, spaceId: string, file: File): Promise<void> {
  const key = crypto.randomUUID();
  if (!(await spool.put(key, file, () => undefined))) throw new Error(NOT_READ);
  let preparedId: string;
  try {
    const prepared = await coreCall('prepareAttachment', { spoolId: key, name: file.name, mime: file.type, asFile: false, smaller: false, voice: false });
    preparedId = prepared.id;
  } catch (failure) {
    await spool.delete(key).catch(() => undefined);
    throw failure;
  }
  try {
    await coreCall('setSpacePhoto', { spaceId, preparedId });
    await coreCall('refreshSpaces', {});
  } finally {
    // Letting the prepared photo go also removes its spool entry.
    await coreCall('discardAttachment', { id: preparedId }).catch(() => undefined);
  }
}

export async function removeSpacePicture(spaceId: string): Promise<void> {
  await coreCall('removeSpacePhoto', { spaceId });
  await coreCall('refreshSpaces', {});
}
