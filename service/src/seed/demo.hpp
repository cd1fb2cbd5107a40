#pragma once
namespace zelto {
struct App;
// Fills an empty data directory with a demo workspace (does nothing when users exist already).
void seedDemo(App& app);
}
