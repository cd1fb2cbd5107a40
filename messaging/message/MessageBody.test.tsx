import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { http, HttpResponse } from 'msw';
import { setupServer } from 'msw/node';
import { Provider } from 'react-redux';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ChannelMember } from '../../core/records';
import { createAppStore } from '../../state/store';
import { MessageBody } from './MessageBody';
import { splitTokens } from './markdownTokens';

const server = setupServer();
beforeAll(() => server.listen({ onUnhandledRequest: 'bypass' }));
afterEach(() => {
  cleanup();
  server.resetHandlers();
});
afterAll(() => server.close());

const ADA = '0b7c6a1e-1111-4aaa-8bbb-000000000001';
const NOBODY = '0b7c6a1e-1111-4aaa-8bbb-0000000000ff';
const SLATE = '5e7a7e00-2222-4ccc-9ddd-000000000001';

const members: ChannelMember[] = [
  {
    id: 'cm1',
    channel_id: 'c1',
    user_id: ADA,
    full_name: 'Ada Lovelace',
    email: 'ada@example.com',
    role: 'member',
    is_starred: false,
    is_muted: false,
  },
];

function renderBody(body: string, extra: Partial<Parameters<typeof MessageBody>[0]> = {}) {
  const store = createAppStore({ platformSignals: false });
  return render(
    <Provider store={store}>
      <MessageBody body={body} members={members} {...extra} />
    </Provider>,
  );
}

function chips(container: HTMLElement) {
  return [...container.querySelectorAll('.mention-chip')].map((chip) => ({
    text: chip.textContent,
    userId: chip.getAttribute('data-user-id'),
    email: chip.getAttribute('data-email'),
    label: chip.getAttribute('data-label'),
  }));
}

describe('MessageBody mentions', () => {
  it.each([
    ['a channel member by id', `hi @{${ADA}}!`, '@Ada Lovelace', ADA, ''],
    ['an id of nobody in the channel', `hi @{${NOBODY}}`, '@someone', NOBODY, ''],
    ['an id without braces', `hi @${ADA} there`, '@Ada Lovelace', ADA, ''],
    ['a member by e-mail', 'ping @ada@example.com', '@Ada Lovelace', '', 'ada@example.com'],
    ['an unknown e-mail', 'ping @bob@example.org', '@bob@example.org', '', 'bob@example.org'],
  ])('draws %s as a chip', (_case, body, text, userId, email) => {
    const { container } = renderBody(body);
    expect(chips(container)).toEqual([{ text, userId, email, label: text.slice(1) }]);
  });

  it('leaves tokens inside code literal', () => {
    const { container } = renderBody(`\`@{${ADA}}\`\n\n\`\`\`\n[code-session:${SLATE}]\n\`\`\``, {
      orgId: 'o1',
      channelId: 'c1',
    });
    expect(chips(container)).toEqual([]);
    expect(container.querySelector('[data-slate-card]')).toBeNull();
    expect(container.querySelector('code')?.textContent).toBe(`@{${ADA}}`);
  });
});

describe('MessageBody slate cards', () => {
  it('draws a card only when the organisation and channel are given', () => {
    const body = `Started a slate [code-session:${SLATE}] here`;
    const { container, unmount } = renderBody(body, { orgId: 'o1', channelId: 'c1' });
    const card = container.querySelector(`[data-slate-card="${SLATE}"]`);
    expect(card).toHaveTextContent('Untitled');
    // No open action yet: dimmed and inert.
    expect(card).toBeDisabled();
    expect(container.textContent).not.toContain('code-session');
    unmount();

    const bare = renderBody(body);
    expect(bare.container.querySelector('[data-slate-card]')).toBeNull();
    expect(bare.container.textContent).toBe('Started a slate  here');
  });
});

describe('MessageSlateCard', () => {
  it.each([
    [{ title: 'Plan', status: 'active', active_connection_count: 0 }, 'PlanOpen'],
    [{ title: 'Plan', status: 'active', active_connection_count: 2 }, 'Plan2 editing'],
    [{ title: '', status: 'archived', active_connection_count: 3 }, 'UntitledArchived'],
  ])('shows %j as %s, and opens the slate', async (slate, text) => {
    server.use(
      http.get(`http://127.0.0.1:8787/api/v1/organizations/o1/channels/c1/code-sessions/${SLATE}`, () =>
        HttpResponse.json({ id: SLATE, created_at: '2026-01-01T00:00:00Z', ...slate }),
      ),
    );
    const onOpenCodeSession = vi.fn();
    const { container } = renderBody(`[code-session:${SLATE}]`, {
      orgId: 'o1',
      channelId: 'c1',
      onOpenCodeSession,
    });
    const card = container.querySelector('[data-slate-card]') as HTMLElement;
    await waitFor(() => expect(card.textContent).toBe(text));
    fireEvent.click(card);
    expect(onOpenCodeSession).toHaveBeenCalledWith(SLATE);
  });
});

describe('MessageBody Markdown', () => {
  it('renders GitHub tables and strikethrough', () => {
    const { container } = renderBody('| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ **bold**');
    expect([...container.querySelectorAll('th')].map((th) => th.textContent)).toEqual(['a', 'b']);
    expect([...container.querySelectorAll('td')].map((td) => td.textContent)).toEqual(['1', '2']);
    expect(container.querySelector('del')).toHaveTextContent('gone');
    expect(container.querySelector('strong')).toHaveTextContent('bold');
  });

  it('shows raw HTML as literal text', () => {
    const { container } = renderBody('<b>hi</b> <img src=x onerror="alert(1)">');
    expect(container.querySelector('b')).toBeNull();
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toContain('<b>hi</b>');
  });

  it('turns every newline into a line break', () => {
    const { container } = renderBody('one\ntwo');
    expect(container.querySelectorAll('p')).toHaveLength(1);
    expect(container.querySelectorAll('br')).toHaveLength(1);
  });

  it('opens safe links in a new window and empties other schemes', () => {
    renderBody('[site](https://example.com) [bad](javascript:alert(1)) <https://x.org>');
    const site = screen.getByText('site');
    expect(site).toHaveAttribute('href', 'https://example.com');
    expect(site).toHaveAttribute('target', '_blank');
    expect(site.getAttribute('rel')).toContain('noreferrer');
    expect(screen.getByText('bad')).not.toHaveAttribute('href');
    expect(screen.getByText('https://x.org')).toHaveAttribute('href', 'https://x.org');
  });
});

describe('MessageBody emoji', () => {
  it('draws emoji with an image, in text and link text, but not in code', () => {
    const { container } = renderBody('hi 👋🏾 [go 🚀](https://example.com) `🙂` ❤ done');
    const images = [...container.querySelectorAll('img.emoji')] as HTMLImageElement[];
    expect(images.map((img) => [img.alt, img.getAttribute('src')])).toEqual([
      ['👋🏾', '/emoji/1f44b-1f3fe.png'],
      ['🚀', '/emoji/1f680.png'],
    ]);
    expect(images[1]!.closest('a')).toHaveAttribute('href', 'https://example.com');
    expect(container.querySelector('code')?.textContent).toBe('🙂');
    // Without an image in the set (a bare heart is text presentation) the character stays text.
    expect(container.textContent).toContain('❤ done');
  });
});

describe('splitTokens', () => {
  it('splits text around mentions and slate tokens in order', () => {
    expect(splitTokens(`a @{${ADA}} b [code-session:${SLATE}]`)).toEqual([
      'a ',
      { kind: 'mention', userId: ADA, email: null },
      ' b ',
      { kind: 'slate', sessionId: SLATE },
    ]);
    // Upper-case ids are not canonical and stay text.
    expect(splitTokens(`@{${ADA.toUpperCase()}}`)).toEqual([`@{${ADA.toUpperCase()}}`]);
  });

  it.each([
    [
      'a picture from another server',
      '![chart](https://tracker.example/p.png?u=1)',
      null,
      {
        href: 'https://tracker.example/p.png?u=1',
        text: 'chart',
      },
    ],
    [
      'one without alternative text',
      '![](https://tracker.example/p.png)',
      null,
      {
        href: 'https://tracker.example/p.png',
        text: 'https://tracker.example/p.png',
      },
    ],
    [
      'a protocol-relative address',
      '![x](//tracker.example/p.png)',
      null,
      {
        href: '//tracker.example/p.png',
        text: 'x',
      },
    ],
    [
      'the service’s address on another port',
      '![x](http://127.0.0.1:9999/p.png)',
      null,
      {
        href: 'http://127.0.0.1:9999/p.png',
        text: 'x',
      },
    ],
    [
      'a look-alike host',
      '![x](http://127.0.0.1:8787.tracker.example/p.png)',
      null,
      {
        href: 'http://127.0.0.1:8787.tracker.example/p.png',
        text: 'x',
      },
    ],
    [
      'a picture the service serves',
      '![logo](http://127.0.0.1:8787/api/v1/images/i1)',
      'http://127.0.0.1:8787/api/v1/images/i1',
      null,
    ],
    ['a picture of the page’s own origin', '![logo](/brand/logo.png)', '/brand/logo.png', null],
  ])('draws %s in place only when the service or the page serves it', (_case, body, src, link) => {
    const { container } = renderBody(body);
    const image = container.querySelector('img');
    expect(image?.getAttribute('src') ?? null).toBe(src);
    const held = container.querySelector('a[data-remote-image]');
    expect(held && { href: held.getAttribute('href'), text: held.textContent }).toEqual(link);
    if (held) {
      expect(held).toHaveAttribute('target', '_blank');
      expect(held).toHaveAttribute('title', link!.href);
    }
  });

  it('draws a remote picture inside a link as that link’s text, never one link in another', () => {
    const { container } = renderBody('[![build passing](https://ci.example/b.svg)](https://ci.example/run)');
    expect(container.querySelector('img')).toBeNull();
    const links = container.querySelectorAll('a');
    expect(links).toHaveLength(1);
    expect(links[0]).toHaveAttribute('href', 'https://ci.example/run');
    expect(links[0]).toHaveTextContent('build passing');
  });
});
