#include "app/engineFlags.h"

#include <QDir>

namespace zelto {

namespace {

// One page of our own in one window: no second renderer is kept warm, no page is kept for going
// back, and nothing of the browser around a page (translation, casting, speech input, hints fetched
// from a server, WebGL and other 3D drawing) is started. The page's collector is exposed, and the heap
// measured exactly, for the shell's memory reducer (page/memoryReducer.js).
constexpr char kFlags[] =
    "--renderer-process-limit=1 "
    "--js-flags=--expose-gc "
    "--enable-precise-memory-info "
    "--disable-speech-api "
    "--disable-3d-apis "
    "--disable-features=BackForwardCache,SpareRendererForSitePerProcess,Translate,MediaRouter,"
    "DialMediaRouteProvider,OptimizationHints,AutofillServerCommunication";

}  // namespace

Drawing drawingFor(const QString& driDirectory) {
  const QStringList nodes =
      QDir(driDirectory).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
  return nodes.isEmpty() ? Drawing::Software : Drawing::Gpu;
}

Sandbox sandboxFor(unsigned effectiveUserId) { return effectiveUserId == 0 ? Sandbox::Off : Sandbox::On; }

QByteArray engineFlags(const QByteArray& userFlags, Drawing drawing, Sandbox sandbox) {
  QByteArray flags(kFlags);
  if (drawing == Drawing::Software) flags += " --disable-gpu";
  if (sandbox == Sandbox::Off) flags += " --no-sandbox";
  const QByteArray user = userFlags.trimmed();
  if (!user.isEmpty()) flags += ' ' + user;
  return flags;
}

}  // namespace zelto
