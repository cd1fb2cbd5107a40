// Slates (the service calls them code sessions).
import { cacheTags } from '../cacheTags';
import type { CodeSession } from '../records';
import {
  channelPath,
  sessionPath,
  without,
  type ChannelArgs,
  type ChatEndpointBuilder,
  type SessionArgs,
} from './base';

export const slateEndpoints = (build: ChatEndpointBuilder) => ({
  // Slates (code sessions)
  listCodeSessions: build.query<CodeSession[], ChannelArgs>({
    query: (args) => `${channelPath(args)}/code-sessions`,
    providesTags: [cacheTags.codeSessionList()],
  }),
  getCodeSession: build.query<CodeSession, SessionArgs>({
    query: (args) => sessionPath(args),
    providesTags: (_result, _error, { sessionId }) => [cacheTags.codeSession(sessionId)],
  }),
  createCodeSession: build.mutation<CodeSession, ChannelArgs & { title: string; language: string }>({
    query: (args) => ({
      url: `${channelPath(args)}/code-sessions`,
      method: 'POST',
      body: without(args, 'orgId', 'channelId'),
    }),
    invalidatesTags: (_r, _e, { channelId }) => [
      cacheTags.channelList(),
      cacheTags.messageList(channelId),
      cacheTags.codeSessionList(),
    ],
  }),
  updateCodeSession: build.mutation<unknown, SessionArgs & { title: string }>({
    query: (args) => ({ url: sessionPath(args), method: 'PATCH', body: { title: args.title } }),
    invalidatesTags: (_r, _e, { sessionId }) => [
      cacheTags.codeSession(sessionId),
      cacheTags.codeSessionList(),
    ],
  }),
  deleteCodeSession: build.mutation<unknown, SessionArgs>({
    query: (args) => ({ url: sessionPath(args), method: 'DELETE' }),
    invalidatesTags: (_r, _e, { channelId, sessionId }) => [
      cacheTags.codeSession(sessionId),
      cacheTags.codeSessionList(),
      cacheTags.messageList(channelId),
    ],
  }),
  archiveCodeSession: build.mutation<unknown, SessionArgs>({
    query: (args) => ({ url: `${sessionPath(args)}/archive`, method: 'POST' }),
    invalidatesTags: (_r, _e, { sessionId }) => [cacheTags.codeSession(sessionId)],
  }),
});
