import '@testing-library/jest-dom/vitest';
import 'fake-indexeddb/auto';
import { afterEach } from 'vitest';
import { toast } from './kit/toast';

// Toasts live in one store for the whole page, and a toast host that mounts is handed every toast
// still showing. Without this, a test's toasts would queue behind the last test's for their four
// seconds on screen.
afterEach(() => {
  toast.dismiss();
});
