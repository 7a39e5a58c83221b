// The public key that client updates are checked against, compiled into the client and the
// updater. The build takes it from the release's private key file, or from a development key pair
// that it makes itself when none is given (ARVONA_UPDATE_SIGNING_KEY).
#pragma once

#include "arv/common/update_signature.h"

namespace arv {

const TUpdatePublicKey& BuiltInUpdateKey();

}  // namespace arv
