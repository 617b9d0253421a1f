// The constant-time harness's case for the C interface (ct_capi.cpp).
#pragma once

namespace ct {

// Makes a proof through quorv_prove and the keys through
// quorv_public_keys_from_secret for a secret marked secret, then checks the
// proof with quorv_check against those keys. Prints one line; false on a
// failure.
bool capi_prove_and_check();

}  // namespace ct
