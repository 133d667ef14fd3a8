// Signatures of dump files, report listings and the replacement request: SHA-1 with RSA PKCS #1 v1.5
// under the program's own 1024-bit key, the 128 signature bytes in little-endian order (the reverse
// of the PKCS #1 octet string), as the Windows cryptographic API writes them.
#pragma once

#include "common/Types.h"

namespace cronal::tst {

class TDocSignature {
public:
    // The 128-byte signature of the data. A failure of the crypto library raises EOSError with the
    // library's error code and text.
    static ByteString Sign(const ByteString& data);
    // Returns when the signature is the one Sign gives for the data; raises "Неверная подпись"
    // otherwise (a different length included). Needs only the public half of the key.
    static void Verify(const ByteString& data, const ByteString& signature);
    // The private-key blob (Windows PRIVATEKEYBLOB, 596 bytes) the program carries.
    static ByteString KeyBlob();
};

}  // namespace cronal::tst
