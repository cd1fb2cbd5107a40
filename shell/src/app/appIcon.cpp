/*
 * Paints the icon with QPainter in a fixed 256-unit coordinate space that is scaled to the
 * requested size, so one set of shapes serves each size. The 32-pixel image is drawn once and
 * kept, while the larger ones are drawn again on each call that builds the icon.
 */
#include "app/appIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zelto {

QImage drawAppIcon(int size) {
  QImage image(size, size, QImage::Format_RGBA8888_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // At size 32 the factor is 0.125: the tile's 8-unit margin becomes 1 pixel and its 240-unit side
  // 30.
  p.scale(size / 256.0, size / 256.0);

  QLinearGradient gradient(0, 0, 256, 256);
  gradient.setColorAt(0, QColor(0x63, 0x66, 0xf1));
  gradient.setColorAt(1, QColor(0x8b, 0x5c, 0xf6));
  QPainterPath tile;
  tile.addRoundedRect(QRectF(8, 8, 240, 240), 56, 56);
  p.fillPath(tile, gradient);

  // The "Z" mark.
  QPainterPath mark;
  mark.moveTo(76, 78);
  mark.lineTo(180, 78);
  mark.lineTo(180, 100);
  mark.lineTo(112, 168);
  mark.lineTo(180, 168);
  mark.lineTo(180, 190);
  mark.lineTo(76, 190);
  mark.lineTo(76, 168);
  mark.lineTo(144, 100);
  mark.lineTo(76, 100);
  mark.closeSubpath();
  p.fillPath(mark, Qt::white);
  // The painter has to let go of the image before it is converted from premultiplied to straight
  // alpha.
  p.end();
  return image.convertToFormat(QImage::Format_RGBA8888);
}

QImage defaultWindowIcon() {
  static const QImage icon = drawAppIcon(32);
  return icon;
}

QIcon appIcon() {
  QIcon icon;
  for (int size : {32, 128, 256})
    icon.addPixmap(QPixmap::fromImage(size == 32 ? defaultWindowIcon() : drawAppIcon(size)));
  return icon;
}

}  // namespace zelto
