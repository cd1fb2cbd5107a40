/*
 * Builds three HTML pages as strings: sign-in, consent and error. The first two pass their markup
 * through layout, which adds the shared style and the nonce; the error page stands alone. The
 * authorization request travels in hidden fields, so a posted form brings it back together with
 * its form token. The sign-in page also carries a script that gets an access token by one-time
 * code, trades it for a browser session and reloads, after which the consent page takes its place.
 * Names, addresses and request values are escaped where they enter the markup.
 */
#include "oauth/authorizePage.hpp"

#include "oauth/oauthRules.hpp"

namespace zelto::oauth {

namespace {

// Goes into the style element as it stands, so it must not contain a closing style tag. The dark
// block redefines just the colours that change; --accent-text is absent there and stays #fff.
// Forms get no display rule: one would override the hidden attribute by which the sign-in script
// swaps its two forms.
const char* const kStyle = R"CSS(
:root { color-scheme: light dark; --bg: #f6f7f9; --card: #fff; --text: #17191c; --muted: #5f6670;
  --border: #dfe3e8; --accent: #4f46e5; --accent-text: #fff; --danger: #c62828; }
@media (prefers-color-scheme: dark) { :root { --bg: #101114; --card: #1a1c20; --text: #eceef1;
  --muted: #9aa1ab; --border: #2c3036; --accent: #7c74ff; --danger: #ff6b6b; } }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: var(--bg);
  color: var(--text); font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
main { width: min(400px, calc(100vw - 32px)); background: var(--card); border: 1px solid var(--border);
  border-radius: 14px; padding: 32px; box-shadow: 0 8px 30px rgba(0,0,0,.06); }
.brand { font-weight: 650; letter-spacing: -.01em; margin-bottom: 20px; display: flex; gap: 8px; align-items: center; }
.brand span { width: 22px; height: 22px; border-radius: 6px; background: var(--accent); display: inline-block; }
h1 { font-size: 20px; line-height: 1.3; margin: 0 0 8px; letter-spacing: -.01em; overflow-wrap: anywhere; }
p { margin: 0 0 16px; color: var(--muted); }
label { display: block; font-size: 13px; font-weight: 550; margin: 0 0 6px; }
input { width: 100%; padding: 10px 12px; border-radius: 8px; border: 1px solid var(--border);
  background: transparent; color: inherit; font: inherit; margin-bottom: 14px; }
input:focus { outline: 2px solid var(--accent); outline-offset: 1px; }
.row { display: flex; gap: 10px; }
button { flex: 1; padding: 10px 14px; border-radius: 8px; border: 1px solid var(--border); font: inherit;
  font-weight: 550; cursor: pointer; background: transparent; color: inherit; }
button.primary { background: var(--accent); border-color: var(--accent); color: var(--accent-text); }
button:disabled { opacity: .6; cursor: default; }
.link { border: 0; padding: 0; background: none; color: var(--muted); text-decoration: underline; font-size: 13px; }
.error { color: var(--danger); min-height: 1.5em; margin: 4px 0 0; font-size: 13px; }
.foot { margin-top: 20px; font-size: 13px; }
)CSS";

// Names and values sit in double-quoted attributes, so a state such as a"b would end the attribute
// early without htmlEscape. Fields come out in the map's key order, which does not matter to the
// receiver because it looks them up by name.
std::string hidden(const PageContext& ctx) {
  std::string out;
  for (const auto& [k, v] : ctx.params) {
    out += "<input type=\"hidden\" name=\"" + htmlEscape(k) + "\" value=\"" + htmlEscape(v) + "\">";
  }
  // Kept apart from params, which holds the request's own fields. The decision and the account
  // switch both read the token under this name to find the page that was shown.
  out += "<input type=\"hidden\" name=\"csrf\" value=\"" + htmlEscape(ctx.csrf) + "\">";
  return out;
}

// The title is escaped here; body and script go in as given, so callers escape what they build
// from outside data. The nonce must be the one in the response's Content-Security-Policy, or the
// browser ignores the style and the script. An empty script leaves its element out, as on the
// consent page.
std::string layout(const std::string& title, const std::string& nonce, const std::string& body,
                   const std::string& script = {}) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta name=\"referrer\" content=\"no-referrer\"><title>" +
         htmlEscape(title) + "</title><style nonce=\"" + nonce + "\">" + kStyle +
         "</style></head><body><main><div class=\"brand\"><span aria-hidden=\"true\"></span>Zelto "
         "Chat</div>" +
         body + "</main>" +
         (script.empty() ? "" : "<script nonce=\"" + nonce + "\">" + script + "</script>") + "</body></html>";
}

}  // namespace

// The code form stays hidden until a code has been sent. Neither it nor the e-mail form has an
// action, since the script handles their submit events; Cancel is an ordinary form that posts the
// hidden fields to /authorize without the script's help.
std::string signInPage(const PageContext& ctx) {
  const std::string body =
      "<h1>Sign in to continue</h1><p>" + htmlEscape(ctx.clientName) +
      " wants to sign in to your Zelto Chat account.</p>"
      "<form id=\"email-form\"><label for=\"email\">Email</label>"
      "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" required autofocus>"
      "<div class=\"row\"><button class=\"primary\" type=\"submit\">Send code</button></div></form>"
      "<form id=\"code-form\" hidden><p>We sent a code to <strong id=\"sent-to\"></strong>.</p>"
      "<label for=\"otp\">Code</label>"
      "<input id=\"otp\" name=\"otp\" inputmode=\"numeric\" autocomplete=\"one-time-code\" maxlength=\"6\" "
      "required>"
      "<div class=\"row\"><button class=\"primary\" type=\"submit\">Sign in</button></div>"
      "<p class=\"foot\"><button class=\"link\" type=\"button\" id=\"other-email\">Use another "
      "email</button></p>"
      "</form><p class=\"error\" id=\"error\" role=\"alert\"></p>"
      "<form method=\"post\" action=\"" +
      htmlEscape(ctx.base) + "/authorize\" class=\"foot\">" + hidden(ctx) +
      "<button class=\"link\" type=\"submit\" name=\"action\" value=\"cancel\">Cancel</button></form>";
  // The first script line holds the values that vary, and scriptString has to supply their quotes.
  // A 404 from send-login switches purpose to register, so that code goes to verify-register; each
  // new send starts again from login. Once /session has set the cookie, the reload repeats the GET
  // and gets a new page with a new form token. The finally blocks re-enable the button on early
  // returns too.
  const std::string script =
      "\nconst base = " + scriptString(ctx.base) + ", csrf = " + scriptString(ctx.csrf) + ";" + R"JS(
const $ = (id) => document.getElementById(id);
let email = '', purpose = 'login';
const showError = (text) => { $('error').textContent = text || ''; };
async function post(path, body) {
  const res = await fetch(path, { method: 'POST', headers: { 'content-type': 'application/json' },
    credentials: 'same-origin', body: JSON.stringify(body) });
  let data = {};
  try { data = await res.json(); } catch { /* not JSON */ }
  return { ok: res.ok, status: res.status, data };
}
function busy(form, on, label) {
  const b = form.querySelector('button[type=submit]');
  b.disabled = on;
  if (label) b.textContent = label;
}
$('email-form').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  showError('');
  email = $('email').value.trim();
  busy(ev.target, true, 'Sending…');
  try {
    purpose = 'login';
    let r = await post('/api/v1/auth/otp/send-login', { email });
    if (r.status === 404) { purpose = 'register'; r = await post('/api/v1/auth/otp/send-register', { email }); }
    if (!r.ok) return showError(r.data.detail || "Couldn't send a code.");
    $('sent-to').textContent = email;
    $('email-form').hidden = true;
    $('code-form').hidden = false;
    $('otp').focus();
  } catch { showError("Couldn't reach the service."); }
  finally { busy(ev.target, false, 'Send code'); }
});
$('code-form').addEventListener('submit', async (ev) => {
  ev.preventDefault();
  showError('');
  busy(ev.target, true, 'Signing in…');
  try {
    const r = await post('/api/v1/auth/otp/verify-' + purpose, { email, otp: $('otp').value.trim() });
    if (!r.ok) return showError(r.data.detail || "Couldn't sign in.");
    const s = await post(base + '/session', { access_token: r.data.access_token, csrf });
    if (!s.ok) return showError(s.data.detail || "Couldn't sign in.");
    location.reload();
  } catch { showError("Couldn't reach the service."); }
  finally { busy(ev.target, false, 'Sign in'); }
});
$('other-email').addEventListener('click', () => {
  $('code-form').hidden = true; $('email-form').hidden = false; showError(''); $('email').focus();
});
)JS";
  return layout("Sign in · Zelto Chat", ctx.nonce, body, script);
}

// Both forms carry the same token, and whichever is posted first uses it up. The browser sends the
// name and value of the pressed button, and authorize takes anything but allow as a refusal. The
// second form sends the request along so that endSession can lead back to it for another account.
std::string consentPage(const PageContext& ctx, const std::string& email) {
  const std::string action = htmlEscape(ctx.base) + "/authorize";
  const std::string body =
      "<h1>Allow " + htmlEscape(ctx.clientName) + " to sign in as " + htmlEscape(email) +
      "?</h1><p>It will be able to read and send messages as you.</p>"
      "<form method=\"post\" action=\"" +
      action + "\">" + hidden(ctx) +
      "<div class=\"row\"><button type=\"submit\" name=\"action\" value=\"cancel\">Cancel</button>"
      "<button class=\"primary\" type=\"submit\" name=\"action\" value=\"allow\" "
      "autofocus>Allow</button></div></form>"
      "<form method=\"post\" action=\"" +
      htmlEscape(ctx.base) + "/session/end\" class=\"foot\">" + hidden(ctx) +
      "<button class=\"link\" type=\"submit\">Not you? Use another account</button></form>";
  return layout("Allow access · Zelto Chat", ctx.nonce, body);
}

// Relies on style attributes, which a nonce does not cover, so it must be sent with the policy
// page() picks when given no nonce. It needs no PageContext, because it is also shown when the
// client is unknown.
std::string errorPage(const std::string& message) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign-in error · Zelto "
         "Chat</title>"
         "</head><body style=\"font:15px/1.5 system-ui,sans-serif;max-width:420px;margin:15vh auto;padding:0 "
         "16px\">"
         "<h1 style=\"font-size:20px\">This sign-in link doesn’t work</h1><p>" +
         htmlEscape(message) + "</p><p>Start signing in again from the app.</p></body></html>";
}

}  // namespace zelto::oauth
