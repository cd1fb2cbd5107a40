// The web engine's switches: the engine features the app never uses are turned off, which saves
// memory and start-up work in a window that shows one page of our own.
#pragma once

#include <QByteArray>

namespace zelto {

// Our switches followed by the ones the user gave in QTWEBENGINE_CHROMIUM_FLAGS, so the user's win.
QByteArray engineFlags(const QByteArray& userFlags);

}  // namespace zelto
