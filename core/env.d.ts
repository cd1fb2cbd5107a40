// Build-time settings read by core/config.ts (Vite exposes every ZELTO_* variable).
interface ImportMetaEnv {
  readonly ZELTO_API_BASE_URL?: string;
  readonly ZELTO_GOOGLE_CLIENT_ID?: string;
  readonly ZELTO_GITHUB_CLIENT_ID?: string;
  readonly ZELTO_WEB_URL?: string;
  readonly ZELTO_WORKSPACE_URL?: string;
  readonly ZELTO_PEOPLE_URL?: string;
  /** "1" only in the builds the end-to-end tests make: exposes the outbox to the test driver. */
  readonly ZELTO_E2E_HOOKS?: string;
  readonly ZELTO_EMOJI_BASE_URL?: string;
}
