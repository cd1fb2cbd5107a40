#include "app/buildSettings.h"

// Compiled once per program with its own ZELTO_* definitions (see shell/CMakeLists.txt).
#if !defined(ZELTO_APP_VERSION) || !defined(ZELTO_UPDATE_ENDPOINT) || !defined(ZELTO_UPDATE_PUBKEY)
#error "ZELTO_APP_VERSION, ZELTO_UPDATE_ENDPOINT and ZELTO_UPDATE_PUBKEY must be defined"
#endif

namespace zelto {

namespace {

BuildSettings make() {
  BuildSettings settings{QStringLiteral(ZELTO_APP_VERSION), QStringLiteral(ZELTO_UPDATE_ENDPOINT),
                         QStringLiteral(ZELTO_UPDATE_PUBKEY)};
#if defined(ZELTO_TEST_UPDATE_OVERRIDES)
  // Only the end-to-end test builds: they serve their own releases, signed with a key made for the
  // test. A shipped program never reads these.
  if (const QString endpoint = qEnvironmentVariable("ZELTO_TEST_UPDATE_ENDPOINT"); !endpoint.isEmpty()) {
    settings.updateEndpoint = endpoint;
  }
  if (const QString key = qEnvironmentVariable("ZELTO_TEST_UPDATE_PUBKEY"); !key.isEmpty()) {
    settings.updatePublicKey = key;
  }
#endif
  return settings;
}

}  // namespace

const BuildSettings& buildSettings() {
  static const BuildSettings settings = make();
  return settings;
}

}  // namespace zelto
