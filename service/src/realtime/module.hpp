#pragma once

#include <memory>

namespace zelto {
struct App;
namespace realtime {
class Hub;
// The realtime stream /api/v1/organizations/<orgId>/chat/ws: delivers the events REST operations
// publish, relays typing, tracks presence. Answers the hub (the slate module publishes through it).
std::shared_ptr<Hub> registerRealtime(App& app);
}  // namespace realtime
}  // namespace zelto
