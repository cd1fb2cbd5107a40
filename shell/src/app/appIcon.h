// The application icon, drawn at the sizes the shell needs; the 32 × 32 RGBA image is the default
// window icon the tray uses.
#pragma once

#include <QIcon>
#include <QImage>

namespace zelto {

QImage drawAppIcon(int size);  // RGBA8888
QImage defaultWindowIcon();    // 32 × 32 RGBA, 4096 bytes of pixels
QIcon appIcon();               // 32, 128 and 256 pixels

}  // namespace zelto
