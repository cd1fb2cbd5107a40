// Settings fixed when this program was built (CMake cache values): its version and where its
// updates come from.
#pragma once

#include <QString>

namespace zelto {

struct BuildSettings {
  QString version;          // semantic version of this program
  QString updateEndpoint;   // address of the update manifest
  QString updatePublicKey;  // Base64 of the minisign public-key file that signs releases
};

const BuildSettings& buildSettings();

}  // namespace zelto
