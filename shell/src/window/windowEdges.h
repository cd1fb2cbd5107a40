// Which edges of a frameless window a point is on, for resizing it by its border.
#pragma once

#include <QPoint>
#include <QSize>
#include <Qt>

namespace zelto {

inline Qt::Edges resizeEdgesAt(QSize size, QPoint pos, int grip) {
  Qt::Edges edges;
  if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) return edges;
  if (pos.x() < grip) edges |= Qt::LeftEdge;
  if (pos.x() >= size.width() - grip) edges |= Qt::RightEdge;
  if (pos.y() < grip) edges |= Qt::TopEdge;
  if (pos.y() >= size.height() - grip) edges |= Qt::BottomEdge;
  return edges;
}

}  // namespace zelto
