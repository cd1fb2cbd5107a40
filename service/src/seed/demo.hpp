#pragma once
namespace zelto {
struct App;
// Fills an empty data directory with a demo workspace (does nothing when users exist already).
void seedDemo(App& app);
// The generated pictures the demo people use as avatars (always served: a data directory seeded
// once keeps referring to them).
void registerDemoAssets(App& app);
}  // namespace zelto
