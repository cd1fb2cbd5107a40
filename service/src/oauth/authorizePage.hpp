// The HTML of the authorization page: sign-in (e-mail and one-time code) when the browser has no
// session, else the consent question. Small, self-contained (inline style and script, nonce'd).
#pragma once

#include <map>
#include <string>

namespace zelto::oauth {

struct PageContext {
  std::string base;                           // "/oauth" or "/api/v1/oauth": where the forms post
  std::string clientName;                     // as registered, shown in the question
  std::map<std::string, std::string> params;  // the authorization request, carried in hidden fields
  std::string csrf;                           // the form token, bound to this page on the service
  std::string nonce;                          // for the inline style and script
};

std::string signInPage(const PageContext& ctx);
std::string consentPage(const PageContext& ctx, const std::string& email);
// A request that cannot be sent back to the app (unknown client, unregistered redirect).
std::string errorPage(const std::string& message);

}  // namespace zelto::oauth
