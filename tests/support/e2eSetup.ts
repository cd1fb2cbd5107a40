// Set up before every end-to-end file.
import { afterEach } from 'vitest';
import { notePagesOnFailure } from './failureNote';

afterEach(async ({ task }) => notePagesOnFailure(task));
