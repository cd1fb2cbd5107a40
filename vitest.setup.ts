import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';
import 'fake-indexeddb/auto';
import { afterEach } from 'vitest';
import { toast } from './kit/toast';

// Screens wait on mocked answers and on lazily loaded chunks (the editor's is large). On a busy shared
// machine that takes far more than the default second, and a slow pass is not a fault.
configure({ asyncUtilTimeout: 15_000 });

// Toasts live in one store for the whole page, and a toast host that mounts is handed every toast
// still showing. Without this, a test's toasts would queue behind the last test's for their four
// seconds on screen.
afterEach(() => {
  toast.dismiss();
});
