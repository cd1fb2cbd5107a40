import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { saveTokens } from '../../core/sessionTokens';
import { setTokenStore } from '../../core/tokenStore';
import { UPLOAD_STALL_TIMEOUT_MS } from '../../core/xhrUpload';
import { FakeXhr } from '../../core/fakeXhr';
import { uploadAttachmentFile } from './uploadAttachmentFile';

const file = () => new File(['hello'], 'hello.txt', { type: 'text/plain' });
const start = (onProgress?: (f: number) => void) =>
  uploadAttachmentFile('o 1', 'c1', 'm1', file(), onProgress);

beforeEach(() => {
  vi.stubGlobal('XMLHttpRequest', FakeXhr);
  localStorage.clear();
  setTokenStore(null);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('uploadAttachmentFile', () => {
  it('posts the file as multipart with the bearer token and reports progress', async () => {
    saveTokens('tok', 'r');
    const fractions: number[] = [];
    const upload = start((f) => fractions.push(f));
    const xhr = FakeXhr.last;
    expect(xhr.method).toBe('POST');
    expect(xhr.url).toBe(
      'http://127.0.0.1:8787/api/v1/organizations/o%201/channels/c1/messages/m1/attachments',
    );
    expect(xhr.headers).toEqual({ Authorization: 'Bearer tok' });
    expect((xhr.body as FormData).get('file')).toMatchObject({ name: 'hello.txt', type: 'text/plain' });
    xhr.progress(2, 5);
    xhr.progress(5, 5);
    const attachment = {
      id: 'a1',
      filename: 'hello.txt',
      mime_type: 'text/plain',
      url: '/api/v1/attachments/a1',
    };
    xhr.answer(201, JSON.stringify(attachment));
    await expect(upload.result).resolves.toEqual(attachment);
    expect(fractions).toEqual([0.4, 1]);
  });

  it.each<[string, (xhr: FakeXhr, cancel: () => void) => void, string, boolean]>([
    ['an answer that is not JSON', (x) => x.answer(200, '<html>'), 'Malformed upload response', false],
    [
      'a refusal with a reason',
      (x) => x.answer(413, JSON.stringify({ detail: 'Files can be at most 25 MB.' })),
      'Files can be at most 25 MB.',
      false,
    ],
    ['a refusal without one', (x) => x.answer(502, '<html>bad gateway</html>'), 'Upload failed (502)', false],
    ['a network error', (x) => x.onerror?.(), 'Upload failed', false],
    ['a cancel', (_x, cancel) => cancel(), 'Upload cancelled', true],
  ])('fails on %s', async (_name, happen, message, cancelled) => {
    const upload = start();
    happen(FakeXhr.last, upload.cancel);
    await expect(upload.result).rejects.toMatchObject({ message, cancelled });
  });

  it('has no overall time-out, only a stall time-out', async () => {
    vi.useFakeTimers();
    const upload = start();
    const xhr = FakeXhr.last;
    // Ten minutes of slow but steady progress.
    for (let minute = 1; minute <= 10; minute += 1) {
      vi.advanceTimersByTime(UPLOAD_STALL_TIMEOUT_MS - 1);
      xhr.progress(minute, 100);
    }
    expect(xhr.aborted).toBe(false);
    vi.advanceTimersByTime(UPLOAD_STALL_TIMEOUT_MS);
    expect(xhr.aborted).toBe(true);
    await expect(upload.result).rejects.toMatchObject({ message: 'Upload failed', cancelled: false });
  });
});
