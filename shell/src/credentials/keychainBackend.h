// The credential store of the operating system through QtKeychain: the Secret Service on Linux,
// the keychain on macOS.
#pragma once

#include <memory>

#include "credentials/credentialStore.h"

namespace zelto {

std::unique_ptr<CredentialBackend> makeKeychainBackend(QString service);

}  // namespace zelto
