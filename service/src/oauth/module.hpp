#pragma once

namespace zelto {
struct App;
namespace oauth {
// OAuth 2.0 for the desktop sign-in: client registration, the authorization page (PKCE S256,
// loopback redirects) and the token endpoint; under both /oauth and /api/v1/oauth.
void registerOAuth(App& app);
}  // namespace oauth
}  // namespace zelto
