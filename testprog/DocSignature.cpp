// The key lives in the program as the hex text of a Windows private-key blob; OpenSSL's reader of
// that blob format turns it into a key once, and the public half is split off for verifying.
#include "testprog/DocSignature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>

#include "common/Errors.h"
#include "common/StrUtils.h"

namespace cronal::tst {

namespace {

// Private-key blob: header 07 02 0000 00240000 (private key, version 2, RSA signature), "RSA2",
// bit length 1024, public exponent 65537, then modulus, primes, exponents, coefficient and private
// exponent, little-endian.
const char kKeyBlobHex[] =
    "0702000000240000525341320004000001000100673CE46DD329F191236B8593352442A09E85C16334364938AE235C09"
    "6BD41D120DE05D9E8FCB6BA9F865C4F349AFDBADD1219A9C4E2C31AADBA2720287B3BC2F55AC92A02D48608423EF92B2"
    "AC4B264C7118124514A46D9E53A4D342EEF634D86570C12F1ECA28AE2DB26FF1772FC7DB9355E833D9D966D0C4B9090F"
    "C5D50FC91B0C670A5B30BBE1286ACF91623505679B1B0627EB7B46F03BB9180CCDD10BE84ED3D22CF515F1F95E890EA0"
    "1F39D763B6A2210C42019593BC40CAA4AC1368F1A53D359E67EA8E7DB6E0703823C33561951F8949DDFA630022BA7C24"
    "F5052F7518FFD8D3CE1F32B0B4A93015ACEB5E23F0CFB110FE96275A0C9C0B77D86537D5215D9E6CF7412B2AFBF1744A"
    "61B60F4E84D14EF21179D11EDC04A048FEFB5957ECB05C51F68E1A2B0C1986FCB79D74BC6A82A8330D840ECA60F98F68"
    "2D8CADC861B5C7EE71FB3FFE52CD7C171EA7FB4177F46FB99AD1F6C096813D9A60CC1AAED19D2DC167390D30BA439ABF"
    "5AD606C893DF200B4FCD29B0567F3D066D898CC7C58E7E645711F59990D8C4B3766F488F906A54558E8C72A1179DA220"
    "99F0AD2649DC45DE04E5C1FDF2E2999E4CD89BB6A97153AA90ED60D26656278738A0378BE1C06260599C5DEC2079C0AF"
    "BD2D259E71B47F481435B27FBF7661F905B2B6264F3577C7AECA9B741584233017F50C29D979032A2DA745D5BF903B82"
    "31E7CF74748CCE23DBDE7742E798EE3E4166EA96C1F108A28047FA6EB73E5A6E21635D15E4E7FAC24EFEAD6B26D2F522"
    "45667F2B7F6753049268BD5086DBD27C0A8EDD2E";

static_assert(sizeof kKeyBlobHex - 1 == 1192, "the key blob is 596 bytes");

const size_t kSignatureSize = 128;
const char kBadSignature[] = "Неверная подпись";

struct TPkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct TBioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
struct TMdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;

// The crypto library's last error as the system error of this program.
[[noreturn]] void RaiseCryptoError(const char* what) {
    unsigned long code = ERR_get_error();
    char text[256] = "unknown error";
    if (code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    throw EOSError(static_cast<int>(code), std::string(what) + ": " + text);
}

struct TKeys {
    TPkey Private;
    TPkey Public;
};

TKeys LoadKeys() {
    ByteString blob = HexToStr(kKeyBlobHex);
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(blob.data(), static_cast<int>(blob.size())));
    if (!bio) RaiseCryptoError("BIO_new_mem_buf");
    TKeys keys;
    keys.Private.reset(b2i_PrivateKey_bio(bio.get()));
    if (!keys.Private) RaiseCryptoError("b2i_PrivateKey_bio");
    // The public half alone, through its DER form.
    unsigned char* der = nullptr;
    int len = i2d_PUBKEY(keys.Private.get(), &der);
    if (len <= 0) RaiseCryptoError("i2d_PUBKEY");
    const unsigned char* p = der;
    keys.Public.reset(d2i_PUBKEY(nullptr, &p, len));
    OPENSSL_free(der);
    if (!keys.Public) RaiseCryptoError("d2i_PUBKEY");
    return keys;
}

// The keys, read on first use; a failed read is tried again on the next call.
const TKeys& Keys() {
    static std::mutex lock;
    static std::unique_ptr<TKeys> keys;
    std::lock_guard<std::mutex> guard(lock);
    if (!keys) keys = std::make_unique<TKeys>(LoadKeys());
    return *keys;
}

}  // namespace

ByteString TDocSignature::KeyBlob() { return HexToStr(kKeyBlobHex); }

ByteString TDocSignature::Sign(const ByteString& data) {
    const TKeys& keys = Keys();
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) RaiseCryptoError("EVP_MD_CTX_new");
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, keys.Private.get()) != 1)
        RaiseCryptoError("EVP_DigestSignInit");
    if (EVP_DigestSignUpdate(ctx.get(), data.data(), data.size()) != 1) RaiseCryptoError("EVP_DigestSignUpdate");
    size_t size = 0;
    if (EVP_DigestSignFinal(ctx.get(), nullptr, &size) != 1 || size == 0) RaiseCryptoError("EVP_DigestSignFinal");
    ByteString signature(size, '\0');
    if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size) != 1)
        RaiseCryptoError("EVP_DigestSignFinal");
    signature.resize(size);
    return ReverseStr(signature);
}

void TDocSignature::Verify(const ByteString& data, const ByteString& signature) {
    // PKCS #1 v1.5 signing is deterministic: a signature verifies with the public key exactly when it
    // is the one signing again would give.
    if (signature.size() != kSignatureSize) throw Exception(kBadSignature);
    const TKeys& keys = Keys();
    ByteString octets = ReverseStr(signature);
    std::unique_ptr<EVP_MD_CTX, TMdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) RaiseCryptoError("EVP_MD_CTX_new");
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, keys.Public.get()) != 1)
        RaiseCryptoError("EVP_DigestVerifyInit");
    if (EVP_DigestVerifyUpdate(ctx.get(), data.data(), data.size()) != 1) RaiseCryptoError("EVP_DigestVerifyUpdate");
    int rc = EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(octets.data()), octets.size());
    ERR_clear_error();
    if (rc != 1) throw Exception(kBadSignature);
}

}  // namespace cronal::tst
