import { config } from '../../core/config';
import { resolvePicturePath } from './avatarStyle';

/** Where a stored picture path is drawn from (absolute addresses unchanged, the rest from the API origin). */
export function picturePath(path: string | null | undefined): string | undefined {
  return resolvePicturePath(path, config.API_BASE_URL);
}
