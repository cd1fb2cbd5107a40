// Draws the stored text of a message: Markdown with the GitHub extensions (every newline a line
// break), mention chips, emoji images and slate cards. Raw HTML stays literal text; link and image
// addresses keep only the safe schemes, and pictures from other servers are links (see
// markdownRender.ts).
import { Image as ImageGlyph } from 'lucide-react';
import { memo, type ComponentProps, type ReactNode } from 'react';
import type { ChannelMember } from '../../core/records';
import { EmojiImage } from '../../kit/emoji/EmojiText';
import { REMOTE_IMAGE_ATTRIBUTE, renderBody, type BodyComponents } from './markdownRender';
import { TOKEN_KIND_ATTRIBUTE } from './markdownTokens';
import { MessageSlateCard } from './MessageSlateCard';
import './markdown.css';

export interface MessageBodyProps {
  body: string;
  /** The channel's members, for mention labels. */
  members?: readonly ChannelMember[];
  /** Slate cards are drawn only when both the organisation and the channel are given. */
  orgId?: string;
  channelId?: string;
  onOpenCodeSession?: (sessionId: string) => void;
}

/** A mention's label: the member by id, else by exact e-mail; then full name, e-mail, the token's e-mail, "someone". */
export function mentionLabel(
  userId: string | null,
  email: string | null,
  members: readonly ChannelMember[] | undefined,
): string {
  const member =
    (userId ? members?.find((m) => m.user_id === userId) : undefined) ??
    (email ? members?.find((m) => m.email === email) : undefined);
  return member?.full_name?.trim() || member?.email || email || 'someone';
}

function MentionChip({ userId, email, label }: { userId: string; email: string; label: string }) {
  return (
    <span className="mention-chip" data-user-id={userId} data-email={email} data-label={label}>
      @{label}
    </span>
  );
}

type SpanProps = ComponentProps<'span'> & { node?: unknown } & Record<string, unknown>;

/** The glyph in front of a picture drawn as a link. */
function RemoteImageGlyph() {
  return <ImageGlyph className="remote-image-glyph" aria-hidden />;
}

function MessageBodyView({ body, members, orgId, channelId, onOpenCodeSession }: MessageBodyProps) {
  const components: BodyComponents = {
    a: ({ node: _node, href, children, ...rest }) => {
      const glyph = REMOTE_IMAGE_ATTRIBUTE in rest ? <RemoteImageGlyph /> : null;
      return href ? (
        <a {...rest} href={href} target="_blank" rel="noopener noreferrer">
          {glyph}
          {children}
        </a>
      ) : (
        <a {...rest}>
          {glyph}
          {children}
        </a>
      );
    },
    img: ({ node: _node, src, alt, ...rest }) =>
      src ? <img {...rest} src={src} alt={alt ?? ''} loading="lazy" /> : null,
    span: (({ node: _node, children, ...rest }: SpanProps): ReactNode => {
      const kind = rest[TOKEN_KIND_ATTRIBUTE];
      if (kind === 'mention') {
        const userId = String(rest['data-user-id'] ?? '');
        const email = String(rest['data-email'] ?? '');
        const label = mentionLabel(userId || null, email || null, members);
        return <MentionChip userId={userId} email={email} label={label} />;
      }
      if (kind === 'emoji') {
        return (
          // Sized by markdown.css (18 px).
          <EmojiImage
            emoji={String(rest['data-emoji'] ?? '')}
            imageKey={String(rest['data-emoji-key'] ?? '')}
          />
        );
      }
      if (kind === 'slate') {
        const sessionId = String(rest['data-session-id'] ?? '');
        if (!orgId || !channelId || !sessionId) return null;
        return (
          <MessageSlateCard
            orgId={orgId}
            channelId={channelId}
            sessionId={sessionId}
            onOpen={onOpenCodeSession}
          />
        );
      }
      if (REMOTE_IMAGE_ATTRIBUTE in rest) {
        return (
          <span {...(rest as ComponentProps<'span'>)}>
            <RemoteImageGlyph />
            {children}
          </span>
        );
      }
      return <span {...(rest as ComponentProps<'span'>)}>{children}</span>;
    }) as BodyComponents['span'],
  };
  return <div className="message-body">{renderBody(body, components)}</div>;
}

export const MessageBody = memo(MessageBodyView);
