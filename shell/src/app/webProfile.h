// The app's web profile: its storage kept under the user's folders, the page features the app never
// uses turned off, downloads saved to the user's download folder, and spelling checked in the user's
// languages.
#pragma once

#include <memory>

class QWebEngineProfile;

namespace zelto {

// Every page of the app lives in this profile; it must outlive them.
std::unique_ptr<QWebEngineProfile> makeWebProfile();

}  // namespace zelto
