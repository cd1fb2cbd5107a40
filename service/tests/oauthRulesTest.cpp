#include <gtest/gtest.h>

#include "oauth/oauthRules.hpp"

using namespace zelto::oauth;

TEST(OAuthRules, PkceS256) {
  // The worked example of RFC 7636, appendix B.
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  EXPECT_EQ(s256Challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_TRUE(verifierMatchesChallenge(verifier, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
  EXPECT_FALSE(verifierMatchesChallenge(verifier, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cN"));
  EXPECT_FALSE(verifierMatchesChallenge("short", s256Challenge("short")));
  EXPECT_FALSE(isValidVerifier(std::string(43, '+')));
  EXPECT_FALSE(isValidVerifier(std::string(129, 'a')));
}

TEST(OAuthRules, LoopbackRedirects) {
  struct Case {
    const char* registered;
    const char* requested;
    bool matches;
  };
  for (const auto& c : std::vector<Case>{
           {"http://127.0.0.1/callback", "http://127.0.0.1:53682/callback", true},
           {"http://localhost/callback", "http://LOCALHOST:1/callback", true},
           {"http://[::1]/callback", "http://[::1]:8080/callback", true},
           {"http://127.0.0.1/callback", "http://127.0.0.1:53682/callback/x", false},
           {"http://127.0.0.1/callback", "http://localhost:53682/callback", false},
           {"http://127.0.0.1/callback", "https://127.0.0.1:53682/callback", false},
           {"http://127.0.0.1/callback", "http://127.0.0.1.evil.example/callback", false},
           {"http://127.0.0.1/callback", "http://user@127.0.0.1:5/callback", false},
           {"http://127.0.0.1/callback", "http://127.0.0.1:5/callback#frag", false},
           {"http://127.0.0.1/callback", "http://127.0.0.1:99999/callback", false},
           {"https://app.example/callback", "https://app.example/callback", false},
       }) {
    EXPECT_EQ(redirectMatches(c.registered, c.requested), c.matches) << c.registered << " vs " << c.requested;
  }
}

TEST(OAuthRules, HtmlEscape) {
  EXPECT_EQ(htmlEscape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}
