// The API catalogue: every service operation with its cache tags, on one response cache (`chatApi`).
// Each domain keeps its operations in its own file (core/api/); they are joined here into one API,
// so the store holds one cache and every screen uses the same hooks.
import { authEndpoints } from './api/auth';
import { chatApiBase } from './api/base';
import { channelEndpoints } from './api/channels';
import { messageEndpoints } from './api/messages';
import { organizationEndpoints } from './api/organizations';
import { slateEndpoints } from './api/slates';
import { userEndpoints } from './api/users';

export const chatApi = chatApiBase
  .injectEndpoints({ endpoints: authEndpoints })
  .injectEndpoints({ endpoints: userEndpoints })
  .injectEndpoints({ endpoints: organizationEndpoints })
  .injectEndpoints({ endpoints: channelEndpoints })
  .injectEndpoints({ endpoints: messageEndpoints })
  .injectEndpoints({ endpoints: slateEndpoints });

export type ChatApi = typeof chatApi;

export { path, type ChannelArgs, type MessageArgs, type OrgArgs, type SessionArgs } from './api/base';
export type { UpdateMeArgs } from './api/users';
export type { CreateChannelArgs, UpdateChannelArgs, UpdateChannelMemberArgs } from './api/channels';
export type {
  DeleteAttachmentArgs,
  ListMessagesArgs,
  ReactionArgs,
  SendMessageArgs,
  UploadAttachmentArgs,
} from './api/messages';
export { CACHE_TAG_TYPES, type CacheTagType } from './cacheTags';
