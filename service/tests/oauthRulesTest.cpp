/*
 * Checks the rules behind the OAuth authorization flow by calling them directly, with no server or
 * database. One group covers what a client sends: its PKCE verifier and its redirect address. The
 * other covers what the service writes into its pages: text escaped for HTML, and values placed as
 * string literals in the inline script. The last test builds a whole sign-in page, to show that
 * the escaping holds once a value sits in its surroundings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "oauth/authorizePage.hpp"
#include "oauth/oauthRules.hpp"

using namespace zelto::oauth;

TEST(OAuthRules, PkceS256) {
  // The worked example of RFC 7636, appendix B.
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  EXPECT_EQ(s256Challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_TRUE(verifierMatchesChallenge(verifier, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
  // M and N differ only in the two spare low bits of the last base64url character (43 characters
  // hold 258 bits, a SHA-256 hash 256). Comparing leniently decoded bytes would accept this one.
  EXPECT_FALSE(verifierMatchesChallenge(verifier, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cN"));
  // A matching hash is not enough: a verifier under 43 characters is refused even against its own
  // challenge.
  EXPECT_FALSE(verifierMatchesChallenge("short", s256Challenge("short")));
  // Length 43 is allowed, so only the character can fail here; in the next line only the length
  // can, one over the limit of 128.
  EXPECT_FALSE(isValidVerifier(std::string(43, '+')));
  EXPECT_FALSE(isValidVerifier(std::string(129, 'a')));
}

TEST(OAuthRules, LoopbackRedirects) {
  struct Case {
    const char* registered;
    const char* requested;
    bool matches;
  };
  // Only the port may differ, and the host's letter case. The last pair is identical, yet does not
  // match, because its host is not a loopback one.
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
  // Each source character is escaped once: were & replaced after <, the result would hold &amp;lt;
  // instead of &lt;.
  EXPECT_EQ(htmlEscape(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

// Values written into the page's inline script stay one string literal of the script, whatever
// they hold, and read back as themselves.
TEST(OAuthRules, ScriptStringsStayInsideTheScript) {
  for (const std::string value :
       {"plain", "ends in a backslash\\", "a \"quote\" and 'apostrophes'",
        "</script><script>alert(1)</script>", "line\u2028and\u2029paragraph", "&amp; <!-- -->"}) {
    const auto literal = scriptString(value);
    EXPECT_EQ(literal.find_first_of("<>&"), std::string::npos) << literal;
    EXPECT_EQ(literal.find("\u2028"), std::string::npos) << literal;
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), value);
  }
  // The token holds a backslash before its quote: escaping the quote alone would leave an escaped
  // backslash and a bare quote, which ends the literal.
  PageContext ctx{"/oauth", "App", {}, "x\\\"</script><script>alert(1)//", "nonce"};
  const auto html = signInPage(ctx);
  EXPECT_EQ(html.find("</script>"), html.rfind("</script>"));  // only the script's own end
  EXPECT_NE(html.find("csrf = " + scriptString(ctx.csrf) + ";"), std::string::npos);
}
