// The compiled settings of the main window.
#pragma once

#include <QSize>
#include <QString>

namespace zelto {

struct WindowSettings {
  QString label = QStringLiteral("main");
  QString title = QStringLiteral("Zelto Chat");
  QSize innerSize{1280, 832};
  QSize minimumSize{900, 600};
};

}  // namespace zelto
