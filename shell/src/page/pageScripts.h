// The start-up scripts injected into the page before its own: the bridge (with the WebChannel
// client, the per-launch key, the window label and the stored credentials), the drag region, the
// notification shim, the external-link interceptor and the memory reducer.
#pragma once

#include <QJsonObject>
#include <QString>

class QWebEnginePage;

namespace zelto {

QString startUpScript(const QString& key, const QString& windowLabel, const QJsonObject& credentials);

// Injected into every frame but the main one (whose start-up script takes the collector for the
// memory reducer): the engine's garbage collector switch is taken off the frame's global object
// before the frame's own scripts run.
QString subFrameScript();

// Puts `startUp` (made by startUpScript) into `page`'s main frame and the sub-frame script into its
// other frames, each in place of the one installed before.
void installPageScripts(QWebEnginePage* page, const QString& startUp);

}  // namespace zelto
