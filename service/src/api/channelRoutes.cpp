// Channels, conversations (DMs), channel members and read markers.
#include <algorithm>
#include <regex>

#include "api/common.hpp"
#include "api/modules.hpp"
#include "core/crypto.hpp"
#include "core/rules.hpp"
#include "files/module.hpp"

namespace zelto::api {

namespace {

// Serves channels, direct conversations, memberships and read markers, all kept in the channels
// and channel_members tables. A handler identifies the user, checks access, validates the body,
// writes, and then publishes an event to a named list of recipients before or after building its
// answer from the stored rows. Conversations share the channel tables but are found by a key made
// from their people, and several routes refuse them. Where access ends, by deletion or removal, a
// revocation follows the event. Recipients must be read before a delete, because the membership
// rows are the source of the list.
bool validChannelName(const std::string& name) {
  static const std::regex rule("^[a-z][a-z0-9-]*$");
  return name.size() <= 80 && std::regex_match(name, rule);
}

bool isConversation(const std::string& type) { return type == "dm" || type == "group_dm"; }

// Expects the channel id in the first column and keeps the order of the statement. Each row is
// rendered for the given user through channelJson.
json listChannels(App& app, db::Statement st, const std::string& me) {
  json out = json::array();
  while (st.step()) out.push_back(channelJson(app, st.text(0), me));
  return out;
}

// Fails with 403 unless the user is a member with a managing role; a role alone, without
// membership, isn't enough.
void requireManager(const ChannelAccess& access, const char* detail) {
  if (!access.member || !rules::isChannelManager(access.role)) fail(403, detail);
}

// Adding someone who is already in changes nothing: role and joining time stay as they are.
// Channel creation and restarting a conversation both rely on this.
void addMember(App& app, const std::string& channelId, const std::string& userId, const std::string& role) {
  app.db.run(
      "INSERT INTO channel_members (id, channel_id, user_id, role, joined_at) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT (channel_id, user_id) DO NOTHING",
      newId(), channelId, userId, role, nowIso());
}

std::vector<std::string> channelMemberIds(App& app, const std::string& channelId) {
  return app.db.texts("SELECT user_id FROM channel_members WHERE channel_id = ?", channelId);
}

// Tells the people concerned that a channel or its membership changed, so their channel lists and
// member lists follow at once. Recipients are named, not looked up at delivery: someone who has just
// been removed (or a channel that is gone) has no membership left to be found by.
void publishChannelEvent(App& app, const std::string& orgId, const std::string& type,
                         const std::string& channelId, std::vector<std::string> recipients,
                         const std::string& userId = {}) {
  Event e;
  e.orgId = orgId;
  e.type = type;
  e.channelId = channelId;
  // The caller's list is final; nothing is added to or removed from it here.
  e.userIds = std::move(recipients);
  e.data = json{{"channel_id", channelId}};
  // Present only when the event concerns one person's membership, such as joining, leaving or a
  // role change.
  if (!userId.empty()) e.data["user_id"] = userId;
  app.events.publish(e);
}

// Guards against memberships for people outside the workspace, which the insert in addMember
// doesn't check.
void requireOrgUser(App& app, const std::string& orgId, const std::string& userId) {
  if (!app.db.exists("SELECT 1 FROM org_members WHERE organization_id = ? AND user_id = ?", orgId, userId))
    fail(422, "Only members of this workspace can be added.");
}

}  // namespace

// Removes the stored files of attachments that are about to go (their rows go with the messages),
// once the deleting transaction has committed: a delete that fails keeps its files.
void removeAttachmentFiles(App& app, const std::string& whereSql, const std::string& arg) {
  // The condition becomes part of the SQL text and only arg is bound, so callers pass fixed text
  // with one placeholder. Call this while the attachment rows, and any rows the condition looks
  // through, still exist.
  for (const auto& name : app.db.texts("SELECT storage_path FROM attachments WHERE " + whereSql, arg))
    files::removeStoredFile(app, name);
}

void registerChannelRoutes(App& app) {
  auto& r = app.router;
  const std::string base = "/api/v1/organizations/{orgId}/channels";

  // Lists only channels the user belongs to, conversations included. A channel without messages is
  // placed by its creation time, so a new one appears near the top instead of at the end.
  r.get(base, [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    requireOrgMember(app, req.param("orgId"), me);
    res.json(
        listChannels(app,
                     app.db.query("SELECT c.id FROM channels c JOIN channel_members m ON m.channel_id = c.id"
                                  " WHERE c.organization_id = ? AND m.user_id = ?"
                                  " ORDER BY coalesce(c.last_message_at, c.created_at) DESC, c.id DESC",
                                  req.param("orgId"), me),
                     me));
  });

  // Shows the workspace's public channels whether or not the user has joined them.
  r.get(base + "/browse", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    requireOrgMember(app, req.param("orgId"), me);
    res.json(listChannels(app,
                          app.db.query("SELECT id FROM channels WHERE organization_id = ? AND type = 'public'"
                                       " ORDER BY name, id",
                                       req.param("orgId")),
                          me));
  });

  r.get(base + "/{channelId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    // requireChannel admits people who haven't joined a public channel; the routes that change a
    // channel use requireChannelMember instead.
    requireChannel(app, req.param("orgId"), req.param("channelId"), me);
    res.json(channelJson(app, req.param("channelId"), me));
  });

  r.post(base, [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    auto access = requireOrgMember(app, orgId, me);
    // Creating channels depends on the workspace role, not on a channel role, as there is no
    // channel yet.
    if (!roleHasPermission(app, access.roleId, "channel.create"))
      fail(403, "You don't have permission to create channels.");
    auto body = req.jsonObject();
    auto name = optString(body, "name", 80, true).value_or("");
    if (!validChannelName(name))
      fail(422, "Channel names use lower-case letters, digits and hyphens, and start with a letter.");
    auto type = optString(body, "type", 16).value_or("public");
    // The types \"dm\" and \"group_dm\" are refused here; conversations come into being only
    // through the dms route, which gives them their key.
    if (type != "public" && type != "private") fail(422, "A channel is either public or private.");
    auto topic = optString(body, "topic", 250, true);
    // An empty topic is stored as no topic.
    if (topic && topic->empty()) topic.reset();
    auto description = optString(body, "description", 1000, true);
    auto emoji = optString(body, "icon_emoji", 16, true);
    if (emoji && emoji->empty()) emoji.reset();
    auto memberIds = optStringList(body, "member_ids", 500).value_or(std::vector<std::string>{});
    // Names are unique within a workspace across public and private channels together. Archived
    // ones aren't excluded, so they keep their name reserved.
    if (app.db.exists(
            "SELECT 1 FROM channels WHERE organization_id = ? AND name = ? AND type IN ('public', 'private')",
            orgId, name))
      fail(409, "A channel named #" + name + " already exists.");

    auto id = newId();
    db::Transaction tx(app.db);
    app.db.run(
        "INSERT INTO channels (id, organization_id, name, type, topic, description, icon_emoji, created_by,"
        " created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, orgId, name, type, topic, description, emoji, me, nowIso());
    // The creator goes in first as owner. When the loop for public channels meets the same user
    // again, the insert does nothing and the owner role survives.
    addMember(app, id, me, "owner");
    // A public channel ignores member_ids, since everybody in the workspace joins anyway.
    if (type == "public") {
      // Public channels include everyone in the organisation.
      auto all = app.db.query("SELECT user_id FROM org_members WHERE organization_id = ?", orgId);
      while (all.step()) addMember(app, id, all.text(0), "member");
    } else {
      for (const auto& uid : memberIds) {
        // A single outsider in the list fails the request before the commit, so no half-filled
        // channel remains.
        requireOrgUser(app, orgId, uid);
        addMember(app, id, uid, "member");
      }
    }
    tx.commit();
    // Published after the commit, so that a client reacting to the event can already read the
    // channel.
    publishChannelEvent(app, orgId, "channel.created", id, channelMemberIds(app, id));
    res.json(channelJson(app, id, me), 201);
  });

  r.patch(base + "/{channelId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    const auto& channelId = req.param("channelId");
    // Any member may change topic, description and icon; only renaming asks for a manager further
    // down.
    auto access = requireChannelMember(app, orgId, channelId, me);
    if (isConversation(access.type)) fail(422, "Conversations have no name, topic or description.");
    auto body = req.jsonObject();
    // All fields are written together: a description that is too long also undoes a rename made
    // earlier in the same request.
    db::Transaction tx(app.db);
    if (body.contains("name")) {
      auto name = optString(body, "name", 80, true).value_or("");
      auto current = app.db.text("SELECT name FROM channels WHERE id = ?", channelId).value_or("");
      // Sending the current name back is no rename, so an ordinary member can submit a whole form
      // with the name unchanged.
      if (name != current) {
        if (!rules::isChannelManager(access.role)) fail(403, "Only channel managers can rename a channel.");
        if (name.empty()) fail(422, "A channel needs a name.");
        if (app.db.exists("SELECT 1 FROM channels WHERE organization_id = ? AND name = ? AND id != ?"
                          " AND type IN ('public', 'private')",
                          orgId, name, channelId))
          fail(409, "A channel named #" + name + " already exists.");
        app.db.run("UPDATE channels SET name = ? WHERE id = ?", name, channelId);
      }
    }
    // Column names can't be bound as parameters, so they are joined into the SQL; they come from
    // this literal list and not from the request. An absent key leaves the column alone, while an
    // empty text clears it.
    for (auto [field, max] : {std::pair<const char*, std::size_t>{"topic", 250}, {"description", 1000}}) {
      if (!body.contains(field)) continue;
      auto value = optString(body, field, max, true);
      if (value && value->empty()) value.reset();
      app.db.run(std::string("UPDATE channels SET ") + field + " = ? WHERE id = ?", value, channelId);
    }
    if (body.contains("icon_emoji")) {
      auto emoji = optString(body, "icon_emoji", 16, true);
      if (emoji && emoji->empty()) emoji.reset();
      app.db.run("UPDATE channels SET icon_emoji = ? WHERE id = ?", emoji, channelId);
    }
    tx.commit();
    publishChannelEvent(app, orgId, "channel.updated", channelId, channelMemberIds(app, channelId));
    res.json(channelJson(app, channelId, me));
  });

  // Registers two routes from one body. The flag is captured by value and serves as the stored
  // is_archived value, so repeating a call has no further effect on the row.
  for (bool archive : {true, false}) {
    r.post(base + "/{channelId}/" + (archive ? "archive" : "unarchive"),
           [&app, archive](Request& req, Response& res) {
             auto me = app.auth.requireUser(req);
             auto access = requireChannelMember(app, req.param("orgId"), req.param("channelId"), me);
             if (isConversation(access.type)) fail(422, "Conversations can't be archived.");
             requireManager(access, archive ? "Only channel managers can archive a channel."
                                            : "Only channel managers can unarchive a channel.");
             app.db.run("UPDATE channels SET is_archived = ? WHERE id = ?", archive, req.param("channelId"));
             publishChannelEvent(app, req.param("orgId"), "channel.updated", req.param("channelId"),
                                 channelMemberIds(app, req.param("channelId")));
             res.json(channelJson(app, req.param("channelId"), me));
           });
  }

  r.del(base + "/{channelId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& channelId = req.param("channelId");
    auto access = requireChannelMember(app, req.param("orgId"), channelId, me);
    if (isConversation(access.type)) fail(422, "Conversations can't be deleted.");
    requireManager(access, "Only channel managers can delete a channel.");
    // Read before the delete, as nobody could be found through the membership afterwards.
    auto members = channelMemberIds(app, channelId);
    db::Transaction tx(app.db);
    // Has to come before the messages are deleted, because the attachments are found through them.
    removeAttachmentFiles(app, "message_id IN (SELECT id FROM messages WHERE channel_id = ?)", channelId);
    app.db.run("DELETE FROM notifications WHERE channel_id = ?", channelId);
    // Replies first, so no message outlives its thread root.
    app.db.run("DELETE FROM messages WHERE channel_id = ? AND parent_message_id IS NOT NULL", channelId);
    app.db.run("DELETE FROM messages WHERE channel_id = ?", channelId);
    // The channel goes last, after the rows that name it as their channel.
    app.db.run("DELETE FROM channels WHERE id = ?", channelId);
    tx.commit();
    publishChannelEvent(app, req.param("orgId"), "channel.deleted", channelId, std::move(members));
    // The event tells clients about the deletion; the revocation names just the channel, with no
    // single user, because access ends for all of them.
    app.revocations.publish({Revocation::Kind::Channel, {}, channelId, {}});
    res.noContent();
  });

  r.post("/api/v1/organizations/{orgId}/dms", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    requireOrgMember(app, orgId, me);
    auto ids = optStringList(req.jsonObject(), "member_ids", 50);
    if (!ids || ids->empty()) fail(422, "Choose at least one person.");
    // Members join in the order they were chosen (the starter first), which is the order the
    // conversation lists them by; the key that finds it again ignores order.
    std::vector<std::string> chosen{me};
    for (const auto& uid : *ids)
      if (std::find(chosen.begin(), chosen.end(), uid) == chosen.end()) chosen.push_back(uid);
    for (const auto& uid : chosen) requireOrgUser(app, orgId, uid);
    std::vector<std::string> people = chosen;
    // If A chooses C and B, members join as A, C, B and the key is \"A,B,C\". If C later chooses A
    // and B, sorting gives the same key and the existing conversation is found.
    std::sort(people.begin(), people.end());
    std::string key;
    for (const auto& uid : people) key += (key.empty() ? "" : ",") + uid;
    if (auto existing =
            app.db.text("SELECT id FROM channels WHERE organization_id = ? AND dm_key = ?", orgId, key)) {
      // Someone who left the conversation is back in it when it is started again.
      auto before = channelMemberIds(app, *existing).size();
      for (const auto& uid : chosen) addMember(app, *existing, uid, "member");
      if (channelMemberIds(app, *existing).size() != before)
        publishChannelEvent(app, orgId, "channel.member_added", *existing, people);
      // Answers with the default status here, whereas a new conversation gets 201.
      res.json(channelJson(app, *existing, me));
      return;
    }
    auto id = newId();
    db::Transaction tx(app.db);
    // Two people, or a user who chose only themselves, make a \"dm\"; three or more make a
    // \"group_dm\". The type follows from the number of people at the start.
    app.db.run(
        "INSERT INTO channels (id, organization_id, type, dm_key, created_by, created_at)"
        " VALUES (?, ?, ?, ?, ?, ?)",
        id, orgId, people.size() <= 2 ? "dm" : "group_dm", key, me, nowIso());
    for (const auto& uid : chosen) addMember(app, id, uid, "member");
    tx.commit();
    publishChannelEvent(app, orgId, "channel.created", id, people);
    res.json(channelJson(app, id, me), 201);
  });

  r.get(base + "/{channelId}/members", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& channelId = req.param("channelId");
    requireChannel(app, req.param("orgId"), channelId, me);
    // Owner first, then admins, then the rest by joining time. Members added in one go can share a
    // timestamp, and rowid then keeps the order of insertion, which for a conversation is the
    // order of choosing.
    auto st = app.db.query(
        "SELECT user_id FROM channel_members WHERE channel_id = ?"
        " ORDER BY CASE role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END, joined_at, rowid",
        channelId);
    json out = json::array();
    while (st.step()) out.push_back(channelMemberJson(app, channelId, st.text(0)));
    res.json(out);
  });

  r.post(base + "/{channelId}/members", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& orgId = req.param("orgId");
    const auto& channelId = req.param("channelId");
    // Membership isn't required at this point, or nobody could join a public channel on their own.
    auto access = requireChannel(app, orgId, channelId, me);
    auto body = req.jsonObject();
    // A missing or empty user_id means the caller.
    auto userId = optString(body, "user_id", 64).value_or(me);
    if (userId.empty()) userId = me;
    auto role = optString(body, "role", 16).value_or("member");
    if (!rules::isAssignableChannelRole(role)) fail(422, "A member's role is \"member\" or \"admin\".");
    if (isConversation(access.type))
      fail(422, "People can't be added to a conversation; start a new one instead.");
    if (userId == me && !access.member) {
      // Joining a public channel oneself (requireChannel refused private ones already).
      addMember(app, channelId, me, "member");
    } else {
      requireManager(access, "Only channel managers can add members.");
      requireOrgUser(app, orgId, userId);
      // For somebody who is already a member the role given here has no effect; changing it is the
      // job of the PATCH route.
      addMember(app, channelId, userId, role);
    }
    publishChannelEvent(app, orgId, "channel.member_added", channelId, channelMemberIds(app, channelId),
                        userId);
    res.json(channelMemberJson(app, channelId, userId), 201);
  });

  r.patch(base + "/{channelId}/members/{userId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& channelId = req.param("channelId");
    const auto& userId = req.param("userId");
    auto access = requireChannelMember(app, req.param("orgId"), channelId, me);
    auto target = app.db.text("SELECT role FROM channel_members WHERE channel_id = ? AND user_id = ?",
                              channelId, userId);
    if (!target) fail(404, "That person is not a member of this channel.");
    auto body = req.jsonObject();
    auto starred = optBool(body, "is_starred");
    auto muted = optBool(body, "is_muted");
    auto pref = optString(body, "notification_pref", 16);
    auto role = optString(body, "role", 16);
    // Star, mute and notification settings belong to the person, so even a manager can't set them
    // for others. The role is the opposite case and needs a manager.
    if ((starred || muted || pref) && userId != me)
      fail(403, "You can only change your own channel settings.");
    if (pref && !rules::isNotificationPref(*pref))
      fail(422, "Notifications are \"all\", \"mentions\" or \"none\".");
    if (role) {
      requireManager(access, "Only channel managers can change roles.");
      if (!rules::isAssignableChannelRole(*role)) fail(422, "A member's role is \"member\" or \"admin\".");
      // Together with the allowed roles \"member\" and \"admin\", this means the route can neither
      // take ownership away nor hand it out.
      if (*target == "owner") fail(403, "The channel owner's role can't be changed.");
    }
    // The checks are all done before this point, so a refused request has written nothing.
    db::Transaction tx(app.db);
    // Tests whether the field was sent, not its value: a sent false still gets written.
    if (starred)
      app.db.run("UPDATE channel_members SET is_starred = ? WHERE channel_id = ? AND user_id = ?", *starred,
                 channelId, userId);
    if (muted)
      app.db.run("UPDATE channel_members SET is_muted = ? WHERE channel_id = ? AND user_id = ?", *muted,
                 channelId, userId);
    if (pref)
      app.db.run("UPDATE channel_members SET notification_pref = ? WHERE channel_id = ? AND user_id = ?",
                 *pref, channelId, userId);
    if (role)
      app.db.run("UPDATE channel_members SET role = ? WHERE channel_id = ? AND user_id = ?", *role, channelId,
                 userId);
    tx.commit();
    // Only role changes are announced to the channel; personal settings concern nobody else.
    if (role)
      publishChannelEvent(app, req.param("orgId"), "channel.member_updated", channelId,
                          channelMemberIds(app, channelId), userId);
    res.json(channelMemberJson(app, channelId, userId));
  });

  r.del(base + "/{channelId}/members/{userId}", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& channelId = req.param("channelId");
    const auto& userId = req.param("userId");
    auto access = requireChannelMember(app, req.param("orgId"), channelId, me);
    // Leaving needs no special role, and the ban on removing the owner applies only when somebody
    // else tries it.
    if (userId != me) {
      requireManager(access, "Only channel managers can remove members.");
      // For a person who isn't a member the lookup is empty and compares unequal to \"owner\", so
      // the request goes on to the 404 below.
      if (app.db.text("SELECT role FROM channel_members WHERE channel_id = ? AND user_id = ?", channelId,
                      userId) == "owner")
        fail(403, "The channel owner can't be removed.");
    }
    // Taken before the delete so that the removed person still gets the event.
    auto members = channelMemberIds(app, channelId);
    // The number of deleted rows doubles as the membership check; zero means there was nothing to
    // remove.
    if (app.db.run("DELETE FROM channel_members WHERE channel_id = ? AND user_id = ?", channelId, userId) ==
        0)
      fail(404, "That person is not a member of this channel.");
    publishChannelEvent(app, req.param("orgId"), "channel.member_removed", channelId, std::move(members),
                        userId);
    // Names channel and user together, so the person's access elsewhere isn't affected.
    app.revocations.publish({Revocation::Kind::ChannelMember, {}, channelId, userId});
    res.noContent();
  });

  r.post(base + "/{channelId}/read", [&app](Request& req, Response& res) {
    auto me = app.auth.requireUser(req);
    const auto& channelId = req.param("channelId");
    requireChannelMember(app, req.param("orgId"), channelId, me);
    auto messageId = optString(req.jsonObject(), "message_id", 64);
    // Without a message_id the newest top-level message is taken and replies in threads don't
    // count. A given id must belong to this channel, and it may be a reply.
    auto st = messageId ? app.db.query("SELECT created_at, id FROM messages WHERE id = ? AND channel_id = ?",
                                       *messageId, channelId)
                        : app.db.query(
                              "SELECT created_at, id FROM messages WHERE channel_id = ?"
                              " AND parent_message_id IS NULL ORDER BY created_at DESC, id DESC LIMIT 1",
                              channelId);
    if (st.step()) {
      auto at = st.text(0), id = st.text(1);
      db::Transaction tx(app.db);
      // The marker only moves forward.
      app.db.run(
          "UPDATE channel_members SET last_read_at = ?, last_read_id = ? WHERE channel_id = ? AND user_id = ?"
          " AND (last_read_at < ? OR (last_read_at = ? AND last_read_id < ?))",
          at, id, channelId, me, at, at, id);
      // Clears the user's unread notifications of this channel up to the present moment,
      // independent of which message was named.
      app.db.run(
          "UPDATE notifications SET read_at = ? WHERE user_id = ? AND channel_id = ? AND read_at IS NULL"
          " AND created_at <= ?",
          nowIso(), me, channelId, nowIso());
      tx.commit();
    } else if (messageId) {
      // Reached only for an id that isn't found. A channel without messages and a request without
      // an id changes nothing and still gets the channel back.
      fail(404, "Message not found.");
    }
    res.json(channelJson(app, channelId, me));
  });
}

}  // namespace zelto::api
