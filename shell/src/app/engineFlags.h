// The web engine's switches: the engine features the app never uses are turned off, which saves
// memory and start-up work in a window that shows one page of our own.
#pragma once

#include <QByteArray>
#include <QString>

namespace zelto {

// How the window's contents are drawn. Without a GPU driver (no DRI render node: a virtual machine, a
// remote or headless session) OpenGL is Mesa's software rasteriser, which starts slower and holds far
// more memory than the engine's own software compositing.
enum class Drawing { Gpu, Software };

// Software when `driDirectory` (normally /dev/dri) holds no render node.
Drawing drawingFor(const QString& driDirectory);

// The engine's sandbox needs an ordinary account: the engine refuses to start as root with it on, so a
// program started as root (a container, a test machine) runs the engine without it, and says so.
enum class Sandbox { On, Off };
Sandbox sandboxFor(unsigned effectiveUserId);

// Our switches followed by the ones the user gave in QTWEBENGINE_CHROMIUM_FLAGS, so the user's win.
QByteArray engineFlags(const QByteArray& userFlags, Drawing drawing = Drawing::Gpu,
                       Sandbox sandbox = Sandbox::On);

}  // namespace zelto
