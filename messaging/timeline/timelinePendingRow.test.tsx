import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Provider } from 'react-redux';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OutboxEntry } from '../../core/records';
import { createAppStore } from '../../state/store';
import { PendingMessageRow } from './timelinePendingRow';

afterEach(cleanup);

const entry: OutboxEntry = {
  client_msg_id: 'cm-1',
  org_id: 'o1',
  channel_id: 'c1',
  parent_message_id: null,
  body: 'with files',
  created_at: '2026-01-01T00:00:00.000Z',
  status: 'queued',
  attempts: 1,
  files: [
    { name: 'report.PDF', mime_type: 'application/octet-stream', size: 1 },
    { name: 'notes', mime_type: 'text/plain', size: 1 },
    { name: 'data.csv', mime_type: 'text/csv', size: 1 },
  ],
};

function renderRow(row: OutboxEntry) {
  const onRetry = vi.fn();
  const onDiscard = vi.fn();
  render(
    <Provider store={createAppStore({ platformSignals: false })}>
      <PendingMessageRow entry={row} onRetry={onRetry} onDiscard={onDiscard} />
    </Provider>,
  );
  return { onRetry, onDiscard };
}

describe('PendingMessageRow', () => {
  it('shows a queued message plainly, with one chip per file and the icon of its kind', () => {
    renderRow(entry);
    expect(screen.getByText('You')).toBeInTheDocument();
    expect(screen.queryByText('Failed to send — click to resend')).toBeNull();
    const kinds = [...document.querySelectorAll('[data-kind]')].map((icon) => icon.getAttribute('data-kind'));
    expect(kinds).toEqual(['pdf', 'text', 'table']);
  });

  it('offers to resend a failed message, with the reason as tooltip, or to delete it', async () => {
    const { onRetry, onDiscard } = renderRow({
      ...entry,
      status: 'failed',
      last_error: 'Request failed (500)',
    });
    const resend = screen.getByRole('button', { name: 'Failed to send — click to resend' });
    expect(resend).toHaveAttribute('title', 'Request failed (500)');
    await userEvent.click(resend);
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(onRetry).toHaveBeenCalledWith('cm-1');
    expect(onDiscard).toHaveBeenCalledWith('cm-1');
  });
});
