// Shared pieces of the REST modules: reading request fields, access checks and the records.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/messageRecords.hpp"
#include "core/app.hpp"
#include "http/request.hpp"

namespace zelto::api {

using http::fail;
using http::Request;
using http::Response;
using nlohmann::json;

// ---- reading fields of a JSON body (wrong types are 422, with the field named) ----
// A string field; nullopt when missing or null. Trimmed when `trim`. Longer than `maxChars`
// code points: 422.
std::optional<std::string> optString(const json& body, const char* key, std::size_t maxChars,
                                     bool trim = false);
std::string reqString(const json& body, const char* key, std::size_t maxChars, bool trim = false);
std::optional<bool> optBool(const json& body, const char* key);
// A list of strings (ids); nullopt when missing or null.
std::optional<std::vector<std::string>> optStringList(const json& body, const char* key,
                                                      std::size_t maxItems);

// ---- access ----
struct OrgAccess {
  std::string roleId;
  std::string roleName;
};
// The caller's membership of the organisation: 404 when it doesn't exist, 403 when not a member.
OrgAccess requireOrgMember(App& app, const std::string& orgId, const std::string& userId);
bool roleHasPermission(App& app, const std::string& roleId, std::string_view key);

struct ChannelAccess {
  std::string type;
  bool archived = false;
  bool member = false;
  std::string role;  // the caller's channel role when a member
};
// The channel inside the organisation as the caller may see it: 404 when unknown, 403 when it is
// private or a conversation the caller is not in. Public channels are readable by every org member.
ChannelAccess requireChannel(App& app, const std::string& orgId, const std::string& channelId,
                             const std::string& userId);
// Same, and the caller must be a member (to post, react, mark read, ...).
ChannelAccess requireChannelMember(App& app, const std::string& orgId, const std::string& channelId,
                                   const std::string& userId);

// Creates a user account (no checks); answers its id.
std::string createUser(App& app, const std::string& email, std::optional<std::string> fullName);

// Organisations (organizationRoutes.cpp): create with the default roles (Owner, Admin, Member)
// and the creator as owner; add a member (joins every public channel too).
std::string createOrganization(App& app, const std::string& name, const std::string& slug,
                               const std::string& ownerId);
void addOrgMember(App& app, const std::string& orgId, const std::string& userId, const std::string& roleId);
std::string roleIdByName(App& app, const std::string& orgId, const std::string& name);

// Deletes the stored files of the attachments selected by `whereSql` (one bound argument).
void removeAttachmentFiles(App& app, const std::string& whereSql, const std::string& arg);

// Messages (messageRoutes.cpp). insertMessage stores one (seed data may pass its own time);
// sendMessage also writes notifications and publishes "message.created", and answers the message
// as it was published.
std::string insertMessage(App& app, const std::string& channelId, const std::string& authorId,
                          const std::string& body, const std::optional<std::string>& parentId,
                          const std::optional<std::string>& clientMsgId, const std::string& createdAt);
MessageRecord sendMessage(App& app, const std::string& orgId, const std::string& channelId,
                          const std::string& authorId, const std::string& body,
                          const std::optional<std::string>& parentId,
                          const std::optional<std::string>& clientMsgId);

// ---- records ----
json userJson(App& app, const std::string& userId);
json organizationJson(App& app, const std::string& orgId);
json channelJson(App& app, const std::string& channelId, const std::string& viewerId);
json channelMemberJson(App& app, const std::string& channelId, const std::string& userId);
// The display name of a user (full name, else e-mail).
std::string displayName(App& app, const std::string& userId);

}  // namespace zelto::api
