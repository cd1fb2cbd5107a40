/*
 * Lets start-up code queue the core tables on an app's database before it migrates.
 */
#pragma once
#include "core/app.hpp"
namespace zelto {
void registerCoreSchema(App& app);
}
