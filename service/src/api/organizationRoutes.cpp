// Organisations (workspaces), their members, roles and invitations.
#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"
#include "core/rules.hpp"

namespace zelto::api {

namespace {

// Seven days, or 604,800,000 ms. Invitations store only their creation time, and both the pending
// list and acceptance work out expiry from it, so a change here also affects invitations already
// sent.
constexpr std::int64_t kInvitationLifetimeMs = 7LL * 24 * 3600 * 1000;

// A role to be written to the database for a new organisation. The pointers refer to string
// literals, so nothing here owns or frees them.
struct RoleSpec {
  const char* name;
  std::vector<const char*> permissions;
};
// The order matters: createOrganization gives the first entry to the creator and stores each index
// as the role's position. The rows are copied for each organisation, so an edit here reaches only
// those created later.
const std::vector<RoleSpec>& defaultRoles() {
  static const std::vector<RoleSpec> roles = {
      {"Owner", {"organization.manage", "invitation.create", "member.manage", "channel.create"}},
      {"Admin", {"invitation.create", "member.manage", "channel.create"}},
      {"Member", {"channel.create"}},
  };
  return roles;
}

// Does not check who is asking: the routes call requireOrgMember first and pass only role ids
// found through that organisation. The permissions are sorted by key, so the answer has a stable
// order.
json roleJson(App& app, const std::string& roleId) {
  auto st = app.db.query("SELECT id, name, organization_id FROM roles WHERE id = ?", roleId);
  if (!st.step()) fail(404, "Role not found.");
  json permissions = json::array();
  auto ps = app.db.query("SELECT key FROM role_permissions WHERE role_id = ? ORDER BY key", roleId);
  while (ps.step()) permissions.push_back(json{{"key", ps.text(0)}});
  return json{{"id", st.text(0)},
              {"name", st.text(1)},
              {"organization_id", st.text(2)},
              {"permissions", permissions}};
}

// The result includes the token, and both routes that use it check "invitation.create" first. The
// inner join means an invitation whose role row is gone is answered as not found.
json invitationJson(App& app, const std::string& id) {
  auto st = app.db.query(
      "SELECT i.id, i.email, r.name, i.token, i.organization_id, i.created_at, i.role_id"
      " FROM invitations i JOIN roles r ON r.id = i.role_id WHERE i.id = ?",
      id);
  if (!st.step()) fail(404, "Invitation not found.");
  return json{{"id", st.text(0)},     {"email", st.text(1)},           {"role_name", st.text(2)},
              {"token", st.text(3)},  {"organization_id", st.text(4)}, {"created_at", st.text(5)},
              {"role_id", st.text(6)}};
}

// Takes the access returned by requireOrgMember, so membership is settled before the permission is
// looked up. `detail` is the message of the 403.
void requirePermission(App& app, const OrgAccess& access, const char* key, const char* detail) {
  if (!roleHasPermission(app, access.roleId, key)) fail(403, detail);
}

}  // namespace

// Makes a user a member of an organisation (and of its public channels). No checks.
void addOrgMember(App& app, const std::string& orgId, const std::string& userId, const std::string& roleId) {
  // Opens no transaction of its own. Both callers in this file hold one, so the membership and the
  // channel rows are stored together. The one timestamp gives all these rows the same joining
  // time.
  auto now = nowIso();
  // For someone who is already a member the existing row stays, with its old role and joining
  // date; this can't be used to change a role.
  app.db.run(
      "INSERT INTO org_members (id, organization_id, user_id, role_id, joined_at) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT (organization_id, user_id) DO NOTHING",
      newId(), orgId, userId, roleId, now);
  auto channels =
      app.db.query("SELECT id FROM channels WHERE organization_id = ? AND type = 'public'", orgId);
  // Only public channels are joined, private ones are left alone. The loop reads `channels` while
  // it writes `channel_members`, so the inserts don't alter the rows being walked.
  while (channels.step())
    app.db.run(
        "INSERT INTO channel_members (id, channel_id, user_id, role, joined_at) VALUES (?, ?, ?, 'member', ?)"
        " ON CONFLICT (channel_id, user_id) DO NOTHING",
        newId(), channels.text(0), userId, now);
}

// Checks neither the name nor the slug; the route does so before calling. The organisation, its
// roles, their permissions and the owner's membership share one transaction, so that no workspace
// is stored without roles or an owner.
std::string createOrganization(App& app, const std::string& name, const std::string& slug,
                               const std::string& ownerId) {
  auto orgId = newId();
  db::Transaction tx(app.db);
  app.db.run("INSERT INTO organizations (id, name, slug, created_by, created_at) VALUES (?, ?, ?, ?, ?)",
             orgId, name, slug, ownerId, nowIso());
  std::string ownerRole;
  int position = 0;
  for (const auto& spec : defaultRoles()) {
    auto roleId = newId();
    // This test must come before the insert below, which advances `position`. The roles get 0 for
    // Owner, 1 for Admin and 2 for Member, and the id kept is the Owner's.
    if (position == 0) ownerRole = roleId;
    app.db.run("INSERT INTO roles (id, organization_id, name, position) VALUES (?, ?, ?, ?)", roleId, orgId,
               spec.name, position++);
    for (const char* key : spec.permissions)
      app.db.run("INSERT INTO role_permissions (role_id, key) VALUES (?, ?)", roleId, key);
  }
  addOrgMember(app, orgId, ownerId, ownerRole);
  tx.commit();
  return orgId;
}

// Returns an empty string when the organisation has no role of that name, so callers must test for
// it before storing the result.
std::string roleIdByName(App& app, const std::string& orgId, const std::string& name) {
  return app.db.text("SELECT id FROM roles WHERE organization_id = ? AND name = ?", orgId, name).value_or("");
}

void registerOrganizationRoutes(App& app) {
  auto& r = app.router;

  r.get("/api/v1/organizations", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto st = app.db.query(
        "SELECT o.id FROM organizations o JOIN org_members m ON m.organization_id = o.id"
        " WHERE m.user_id = ? ORDER BY m.joined_at, o.id",
        me);
    json out = json::array();
    while (st.step()) out.push_back(organizationJson(app, st.text(0)));
    res.json(out);
  });

  r.post("/api/v1/organizations", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto body = req.jsonObject();
    auto name = optString(body, "name", 80, true).value_or("");
    if (name.empty()) fail(422, "Enter a name for the workspace.");
    auto slug = optString(body, "slug", 64).value_or("");
    if (!rules::isValidSlug(slug))
      fail(
          422,
          "The workspace address may use only lower-case letters, digits and hyphens. Try a different name.");
    // Looked up beforehand so that a taken address gets a clear 409 instead of a database error
    // from the insert.
    if (app.db.exists("SELECT 1 FROM organizations WHERE slug = ?", slug))
      fail(409, "A workspace with this address already exists. Try a different name.");
    auto orgId = createOrganization(app, name, slug, me);
    res.json(organizationJson(app, orgId), 201);
  });

  r.get("/api/v1/organizations/{orgId}/members", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    requireOrgMember(app, orgId, me);
    // The role name comes through an inner join, so each member needs a valid role row to be
    // listed. The membership id orders people who joined at the same moment.
    auto st = app.db.query(
        "SELECT m.id, m.user_id, u.full_name, u.email, u.image, r.name, m.joined_at, u.title"
        " FROM org_members m JOIN users u ON u.id = m.user_id JOIN roles r ON r.id = m.role_id"
        " WHERE m.organization_id = ? ORDER BY m.joined_at, m.id",
        orgId);
    json out = json::array();
    while (st.step())
      out.push_back(json{{"id", st.text(0)},
                         {"organization_id", orgId},
                         {"user_id", st.text(1)},
                         {"full_name", st.isNull(2) ? json(nullptr) : json(st.text(2))},
                         {"email", st.text(3)},
                         {"image", st.isNull(4) ? json(nullptr) : json(st.text(4))},
                         {"role_name", st.text(5)},
                         {"joined_at", st.text(6)},
                         {"title", st.isNull(7) ? json(nullptr) : json(st.text(7))}});
    res.json(out);
  });

  r.get("/api/v1/organizations/{orgId}/roles", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    requireOrgMember(app, req.param("orgId"), me);
    // Position order is the order of defaultRoles, so Owner comes first.
    auto st =
        app.db.query("SELECT id FROM roles WHERE organization_id = ? ORDER BY position", req.param("orgId"));
    json out = json::array();
    while (st.step()) out.push_back(roleJson(app, st.text(0)));
    res.json(out);
  });

  r.get("/api/v1/organizations/{orgId}/roles/me", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto access = requireOrgMember(app, req.param("orgId"), me);
    res.json(roleJson(app, access.roleId));
  });

  r.get("/api/v1/organizations/{orgId}/invitations", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    auto access = requireOrgMember(app, orgId, me);
    requirePermission(app, access, "invitation.create", "You don't have permission to see invitations.");
    // Pending means neither accepted nor cancelled and created within the lifetime: at noon on 10
    // June the cutoff is noon on 3 June. Times are compared as text, which works only while both
    // sides are written in the same format.
    auto st = app.db.query(
        "SELECT id FROM invitations WHERE organization_id = ? AND accepted_at IS NULL"
        " AND cancelled_at IS NULL AND created_at > ? ORDER BY created_at DESC, id DESC",
        orgId, isoFromMillis(nowMillis() - kInvitationLifetimeMs));
    json out = json::array();
    while (st.step()) out.push_back(invitationJson(app, st.text(0)));
    res.json(out);
  });

  r.post("/api/v1/organizations/{orgId}/invitations", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    auto access = requireOrgMember(app, orgId, me);
    requirePermission(app, access, "invitation.create", "You don't have permission to invite people.");
    auto body = req.jsonObject();
    // Normalised before it is stored, because the member check and the replacement of earlier
    // invitations below compare the text exactly.
    auto email = rules::normalizeEmail(optString(body, "email", 254).value_or(""));
    if (!rules::isPlausibleEmail(email)) fail(422, "Enter a valid email address.");
    auto roleId = optString(body, "role_id", 64).value_or("");
    // The role must belong to this organisation; otherwise an id from another workspace could be
    // attached to the invitation.
    auto role = app.db.query("SELECT name FROM roles WHERE id = ? AND organization_id = ?", roleId, orgId);
    if (!role.step()) fail(422, "Choose a role for the invitation.");
    auto roleName = role.text(0);
    // The normaliser is used here on a role name: the stored name is "Owner", so the match relies
    // on it lowering the case.
    if (rules::normalizeEmail(roleName) == "owner") fail(403, "People can't be invited as owners.");
    if (app.db.exists("SELECT 1 FROM org_members m JOIN users u ON u.id = m.user_id"
                      " WHERE m.organization_id = ? AND u.email = ?",
                      orgId, email))
      fail(409, "That person is already a member of this workspace.");
    auto id = newId();
    // Cancelling the old invitation and adding the new one belong together: a failure between them
    // would leave the address with no pending invitation.
    db::Transaction tx(app.db);
    // A new invitation replaces an earlier pending one for the same address.
    app.db.run(
        "UPDATE invitations SET cancelled_at = ? WHERE organization_id = ? AND email = ? AND accepted_at IS "
        "NULL"
        " AND cancelled_at IS NULL",
        nowIso(), orgId, email);
    app.db.run(
        "INSERT INTO invitations (id, organization_id, email, role_id, token, invited_by, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)",
        id, orgId, email, roleId, randomToken(24), me, nowIso());
    tx.commit();
    res.json(invitationJson(app, id), 201);
  });

  r.del("/api/v1/organizations/{orgId}/invitations/{invitationId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    auto access = requireOrgMember(app, orgId, me);
    requirePermission(app, access, "invitation.create", "You don't have permission to cancel invitations.");
    // The two null tests keep an accepted invitation as it is and preserve the first cancellation
    // time.
    auto changed = app.db.run(
        "UPDATE invitations SET cancelled_at = ? WHERE id = ? AND organization_id = ?"
        " AND accepted_at IS NULL AND cancelled_at IS NULL",
        nowIso(), req.param("invitationId"), orgId);
    // No changed row has two possible causes. An invitation that exists but was already accepted
    // or cancelled still gets 204, so repeating the call does no harm; only an unknown id, or one
    // from another organisation, gets 404.
    if (changed == 0 && !app.db.exists("SELECT 1 FROM invitations WHERE id = ? AND organization_id = ?",
                                       req.param("invitationId"), orgId))
      fail(404, "Invitation not found.");
    res.noContent();
  });

  r.post("/api/v1/invitations/accept", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    auto token = optString(req.jsonObject(), "token", 128, true).value_or("");
    if (token.empty()) fail(422, "This invitation link is invalid or has expired.");
    auto st = app.db.query(
        "SELECT id, organization_id, email, role_id, created_at, accepted_at, accepted_by,"
        " cancelled_at FROM invitations WHERE token = ?",
        token);
    if (!st.step()) fail(404, "This invitation link is invalid or has expired.");
    auto id = st.text(0), orgId = st.text(1), email = st.text(2), roleId = st.text(3), createdAt = st.text(4);
    bool accepted = !st.isNull(5);
    auto acceptedBy = st.text(6);
    bool cancelled = !st.isNull(7);
    // Must come before the refusal below, which rejects accepted invitations. Opening the link
    // again then succeeds for the person who accepted it, even after the seven days, and writes
    // nothing.
    if (accepted && acceptedBy == me) {
      res.json(json{{"organization_id", orgId}, {"organization", organizationJson(app, orgId)}});
      return;
    }
    // An invitation created at noon on 1 June can be accepted until noon on 8 June. Used,
    // cancelled and expired ones share one message.
    if (accepted || cancelled || millisFromIso(createdAt) + kInvitationLifetimeMs < nowMillis())
      fail(410, "This invitation link is invalid or has expired.");
    auto myEmail = app.db.text("SELECT email FROM users WHERE id = ?", me).value_or("");
    // Holding the token is not enough: the account's address must match the invited one. Both
    // sides are normalised, so differences the normaliser removes don't block anyone.
    if (rules::normalizeEmail(myEmail) != rules::normalizeEmail(email))
      fail(403,
           "This invitation was sent to a different email address. Sign in with that address to accept it.");
    db::Transaction tx(app.db);
    // An existing member keeps their role, and skipping the call also avoids putting them back
    // into public channels they have left. The invitation is marked as accepted either way.
    if (!app.db.exists("SELECT 1 FROM org_members WHERE organization_id = ? AND user_id = ?", orgId, me))
      addOrgMember(app, orgId, me, roleId);
    app.db.run("UPDATE invitations SET accepted_at = ?, accepted_by = ? WHERE id = ?", nowIso(), me, id);
    tx.commit();
    res.json(json{{"organization_id", orgId}, {"organization", organizationJson(app, orgId)}});
  });
}

}  // namespace zelto::api
