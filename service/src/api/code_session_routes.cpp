/*
 * Defines a route registration function whose empty body adds no routes.
 */
#include "api/common.hpp"
#include "api/modules.hpp"
namespace zelto::api {
void registerCodeSessionRoutes(App&) {}
}
