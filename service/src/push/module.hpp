// Web Push delivery: every stored notification also goes to the user's push subscriptions.
#pragma once

namespace zelto {
struct App;
namespace push {
void registerPush(App& app);
}
}  // namespace zelto
