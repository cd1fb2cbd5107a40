// The start-up scripts injected into the page before its own: the bridge (with the WebChannel
// client, the per-launch key, the window label and the stored credentials), the drag region, the
// notification shim, the external-link interceptor and the memory reducer.
#pragma once

#include <QJsonObject>
#include <QString>

namespace zelto {

QString startUpScript(const QString& key, const QString& windowLabel, const QJsonObject& credentials);

}  // namespace zelto
