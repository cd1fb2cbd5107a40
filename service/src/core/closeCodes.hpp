// The close codes of the service's WebSockets (the realtime and slate streams), in one place: the
// client decides from them whether to retry, renew its token or stop for good.
#pragma once

#include <cstdint>

namespace zelto {

// The socket was quiet for too long (or is otherwise done with normally).
inline constexpr std::uint16_t kCloseNormal = 1000;
// The service failed handling the socket; the client reconnects.
inline constexpr std::uint16_t kCloseInternalError = 1011;
// Its user has every socket place taken; the client tries again later, as after any drop.
inline constexpr std::uint16_t kCloseTryAgainLater = 1013;
// No valid access token, or the sign-in session ended: renew the token before trying again.
inline constexpr std::uint16_t kCloseUnauthorized = 4401;
// Not allowed to read this organisation, channel or slate (any more), or the slate is gone.
inline constexpr std::uint16_t kCloseForbidden = 4403;
// The slate document reached its size limit: its change was refused.
inline constexpr std::uint16_t kCloseSlateFull = 4413;

}  // namespace zelto
