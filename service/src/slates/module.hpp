#pragma once

namespace zelto {
struct App;
namespace slates {
// The slate stream /api/v1/organizations/<orgId>/code-sessions/<sessionId>/ws: live documents,
// kept in storage, with "code_session.editing" / "code_session.changed" for the channel.
void registerSlates(App& app);
}  // namespace slates
}  // namespace zelto
