/*
 * Builds the JavaScript that runs in the shell's web page and registers it there. startUpScript
 * fills the bridge's placeholders and joins it with other scripts from the Qt resources into one
 * string, which installPageScripts registers beside the sub-frame script. No state is kept here:
 * the fixed script names tie a later install to the earlier one.
 */
#include "page/pageScripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <stdexcept>

namespace zelto {

namespace {

QString resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing page script " + path.toStdString());
  return QString::fromUtf8(file.readAll());
}

// Gets a quoted JavaScript literal by serialising a one-element array and cutting off its
// brackets: a"b becomes ["a\"b"], then "a\"b". The quotes are part of the result.
QString jsString(const QString& text) {
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(json.mid(1, json.size() - 2));
}

}  // namespace

QString startUpScript(const QString& key, const QString& windowLabel, const QJsonObject& credentials) {
  QString bridge = resource(QStringLiteral(":/page/bridge.js"));
  bridge.replace(QLatin1String("__ZELTO_KEY__"), jsString(key));
  bridge.replace(QLatin1String("__ZELTO_LABEL__"), jsString(windowLabel));
  bridge.replace(QLatin1String("__ZELTO_CREDENTIALS__"),
                 QString::fromUtf8(QJsonDocument(credentials).toJson(QJsonDocument::Compact)));
  // The WebChannel client stays private to the bridge's closure.
  return QStringLiteral("(function () {\n") + resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) +
         QStringLiteral("\n") + bridge + QStringLiteral("\n})();\n") +
         resource(QStringLiteral(":/page/dragRegion.js")) +
         resource(QStringLiteral(":/page/notificationShim.js")) +
         resource(QStringLiteral(":/page/linkInterceptor.js")) +
         resource(QStringLiteral(":/page/memoryReducer.js"));
}

// In strict mode, delete throws when the property cannot be deleted; the catch then overwrites it.
// The window.top test is needed because a script set to run on sub-frames runs in the main frame
// too.
QString subFrameScript() {
  return QStringLiteral(
      "(function () {\n"
      "  'use strict';\n"
      "  if (window === window.top) return;\n"
      "  try {\n"
      "    delete window.gc;\n"
      "  } catch {\n"
      "    window.gc = undefined;\n"
      "  }\n"
      "})();\n");
}

namespace {
constexpr char kStartUpScriptName[] = "zelto-start-up";
constexpr char kSubFrameScriptName[] = "zelto-sub-frames";

void replaceScript(QWebEngineScriptCollection& scripts, const char* name, bool subFrames,
                   const QString& source) {
  // The collection accepts several scripts of one name, so without this removal a second install
  // would leave both running.
  for (const auto& old : scripts.find(QString::fromLatin1(name))) scripts.remove(old);
  QWebEngineScript script;
  script.setName(QString::fromLatin1(name));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(subFrames);
  script.setSourceCode(source);
  scripts.insert(script);
}
}  // namespace

void installPageScripts(QWebEnginePage* page, const QString& startUp) {
  auto& scripts = page->scripts();
  replaceScript(scripts, kStartUpScriptName, false, startUp);
  replaceScript(scripts, kSubFrameScriptName, true, subFrameScript());
}

}  // namespace zelto
