// Rows for bench/messageRows.mjs: one page of messages drawn to markup with and without the actions.
import { renderToString } from 'react-dom/server';
import { Provider } from 'react-redux';
import type { Message, User } from '../core/records';
import { TooltipProvider } from '../kit/components/Tooltip';
import { MessageRow } from '../messaging/message/MessageRow';
import { renderMessageActions } from '../messaging/message/MessageToolbar';
import { setUser } from '../state/authSlice';
import { createAppStore } from '../state/store';

const ME = '0b7f5c1e-4a3d-4e2f-9c1a-2b3c4d5e6f70';

export function drawRows(count: number): (withActions: boolean) => number {
  const store = createAppStore({ platformSignals: false });
  store.dispatch(setUser({ id: ME, email: 'me@example.com', full_name: 'Me' } as User));
  const messages: Message[] = Array.from({ length: count }, (_, i) => ({
    id: `m${i}`,
    channel_id: 'c1',
    author_id: i % 3 === 0 ? ME : 'someone',
    author_name: 'Ada Lovelace',
    body: i % 2 ? `Message **${i}** with a [link](https://example.com/${i})` : `Plain message ${i}`,
    created_at: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
    parent_message_id: null,
    reply_count: 0,
    is_pinned: i % 10 === 0,
    reactions: i % 4 ? [] : [{ emoji: '✅', count: 1, reacted_by_me: false, user_ids: ['someone'] }],
    attachments: [],
  }));
  return (withActions) =>
    renderToString(
      <Provider store={store}>
        <TooltipProvider>
          {messages.map((message) => (
            <MessageRow
              key={message.id}
              message={message}
              orgId="o1"
              channelId="c1"
              myId={ME}
              onOpenThread={() => {}}
              actions={withActions ? renderMessageActions : undefined}
            />
          ))}
        </TooltipProvider>
      </Provider>,
    ).length;
}
