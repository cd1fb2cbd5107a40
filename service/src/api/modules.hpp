/*
 * Declares the functions that add the API's routes to an App, one for each area of the service.
 */
#pragma once
namespace zelto {
struct App;
namespace api {
void registerAuthRoutes(App& app);
void registerUserRoutes(App& app);
void registerOrganizationRoutes(App& app);
void registerChannelRoutes(App& app);
void registerMessageRoutes(App& app);
void registerNotificationRoutes(App& app);
void registerPushRoutes(App& app);
void registerCodeSessionRoutes(App& app);
}  // namespace api
}  // namespace zelto
