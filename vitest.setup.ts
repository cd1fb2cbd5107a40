import '@testing-library/jest-dom/vitest';
import { configure } from '@testing-library/react';
import 'fake-indexeddb/auto';
import { afterEach } from 'vitest';
import { toast } from './kit/toast';

// Screens wait on mocked answers and on lazily loaded chunks (the editor's is large). On a busy shared
// machine that takes far more than the default second, and a slow pass is not a fault.
configure({ asyncUtilTimeout: 15_000 });

// jsdom lays nothing out, and its ranges cannot even be measured; the editor measures the caret when
// it scrolls to it (on focus, a frame later). Ranges measure as nothing at all, as elements do there.
if (typeof Range !== 'undefined' && !Range.prototype.getClientRects) {
  const nothing = { x: 0, y: 0, width: 0, height: 0, top: 0, right: 0, bottom: 0, left: 0 };
  Range.prototype.getBoundingClientRect = () => ({ ...nothing, toJSON: () => nothing }) as DOMRect;
  Range.prototype.getClientRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
}

// Toasts live in one store for the whole page, and a toast host that mounts is handed every toast
// still showing. Without this, a test's toasts would queue behind the last test's for their four
// seconds on screen.
afterEach(() => {
  toast.dismiss();
});
