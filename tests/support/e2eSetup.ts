// Set up before every end-to-end file.
import { afterEach, beforeEach } from 'vitest';
import { forgetPageErrors, notePagesOnFailure } from './failureNote';

beforeEach(() => forgetPageErrors());
afterEach(async ({ task }) => notePagesOnFailure(task));
