#include "seed/demo.hpp"
#include "core/app.hpp"
namespace zelto {
void seedDemo(App&) {}
}
