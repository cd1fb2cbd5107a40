// Deployment settings fixed at build time (ZELTO_* environment variables, see vite.config.ts), the
// route constants every screen shares and the names used in the local key-value store.

export interface Config {
  /** The service's origin, without a trailing slash; "" when the build supplied none. */
  API_BASE_URL: string;
  /** `API_BASE_URL` with its leading "http" replaced by "ws" (https → wss). */
  WS_BASE_URL: string;
  GOOGLE_CLIENT_ID: string;
  /** Empty means GitHub sign-in is not offered yet. */
  GITHUB_CLIENT_ID: string;
  /** Origin of the service's web client; desktop invitation links start with it. */
  WEB_URL: string;
  WORKSPACE_URL: string;
  PEOPLE_URL: string;
  /** Where the emoji images ("<code points>.png", 64 px) are served from, ending in "/". */
  EMOJI_BASE_URL: string;
}

const env = import.meta.env;

function setting(value: string | undefined): string {
  return (value ?? '').trim();
}

function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, '');
}

export function wsBaseFor(apiBaseUrl: string): string {
  return apiBaseUrl.replace(/^http/i, 'ws');
}

const apiBaseUrl = withoutTrailingSlash(setting(env.ZELTO_API_BASE_URL));

/**
 * The configuration record. Screens read it; only test harnesses (which start the local service on a
 * random port) change it, through `overrideConfig`.
 */
export const config: Config = {
  API_BASE_URL: apiBaseUrl,
  WS_BASE_URL: wsBaseFor(apiBaseUrl),
  GOOGLE_CLIENT_ID: setting(env.ZELTO_GOOGLE_CLIENT_ID),
  GITHUB_CLIENT_ID: setting(env.ZELTO_GITHUB_CLIENT_ID),
  WEB_URL: withoutTrailingSlash(setting(env.ZELTO_WEB_URL)),
  WORKSPACE_URL: setting(env.ZELTO_WORKSPACE_URL),
  PEOPLE_URL: setting(env.ZELTO_PEOPLE_URL),
  // The interface ships the image set itself (see tools/emojiImages.ts), beside index.html.
  EMOJI_BASE_URL: withoutTrailingSlash(setting(env.ZELTO_EMOJI_BASE_URL) || '/emoji') + '/',
};

/** The start-up warning for a missing setting, or none when the setting is present. */
export function missingSettingWarning(name: string, value: string): string | null {
  return value ? null : `Warning: ${name} is not set in environment variables`;
}

// Logged once, when this module is first evaluated (at start-up).
{
  const warning = missingSettingWarning('ZELTO_API_BASE_URL', config.API_BASE_URL);
  if (warning) console.warn(warning);
}

/** Replaces configuration values at run time; `WS_BASE_URL` follows `API_BASE_URL` unless given. */
export function overrideConfig(values: Partial<Config>): void {
  const next = { ...values };
  if (next.API_BASE_URL !== undefined) {
    next.API_BASE_URL = withoutTrailingSlash(next.API_BASE_URL);
    next.WS_BASE_URL ??= wsBaseFor(next.API_BASE_URL);
  }
  Object.assign(config, next);
}

/**
 * The base of the service's socket addresses; a build without an API base URL calls the page's own
 * origin, and older engines accept no relative WebSocket addresses, so the origin is spelled out.
 */
export function webSocketBase(): string {
  if (config.WS_BASE_URL) return config.WS_BASE_URL;
  const origin = typeof location === 'undefined' ? '' : location.origin;
  return /^https?:/i.test(origin) ? wsBaseFor(origin) : '';
}

/** The REST base every catalogue call is relative to. */
export function restBaseUrl(): string {
  return `${config.API_BASE_URL}/api/v1`;
}

export const ROUTES = {
  LOGIN: '/login',
  REGISTER: '/register',
  ONBOARDING: '/onboarding',
  CHAT: '/chat',
} as const;

export const STORAGE_KEYS = {
  AUTH_TOKEN: 'auth_token',
  REFRESH_TOKEN: 'refresh_token',
  USER_DATA: 'user_data',
  THEME: 'theme',
  ACTIVE_ORG: 'zelto_active_org',
  CHAT_SETTINGS: 'zelto_chat_settings',
} as const;

/** Keys of the local key-value store that have no `STORAGE_KEYS` constant. */
export const ACCESS_TOKEN_KEY = 'access_token';
export const LAST_CHANNEL_KEY = 'zelto_chat_last_channel';
export const CHAT_ZOOM_KEY = 'chat_zoom';
export const DESKTOP_OAUTH_CLIENT_ID_KEY = 'zelto_desktop_oauth_client_id';
/** Per-run (session storage) keys of the GitHub web redirect. */
export const GITHUB_OAUTH_STATE_KEY = 'github_oauth_state';
export const GITHUB_OAUTH_REDIRECT_KEY = 'github_oauth_redirect';

/** The three names under which session tokens live in the credential store. */
export const TOKEN_KEYS = [ACCESS_TOKEN_KEY, STORAGE_KEYS.AUTH_TOKEN, STORAGE_KEYS.REFRESH_TOKEN] as const;
