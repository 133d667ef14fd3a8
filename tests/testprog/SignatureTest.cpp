// The document signature against the openssl command line: the key exported from the program's
// blob, the SHA-1 digest signed there, the bytes reversed, must equal what TDocSignature gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/DocSignature.h"

using cronal::ByteString;
using cronal::tst::TDocSignature;
using cronal::test::ReadFile;
using cronal::test::TempDir;
using cronal::test::WriteFile;

namespace {

// Runs a shell command; its standard output, or a failed test when it exits non-zero.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << command << "\n" << out;
    return out;
}

class SignatureTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(Path("key.blob"), TDocSignature::KeyBlob());
        Shell("openssl rsa -inform MSBLOB -in " + Path("key.blob") + " -out " + Path("key.pem"));
    }
    std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }

    // The PKCS #1 v1.5 SHA-1 signature openssl makes, as its octet string.
    ByteString OpensslSign(const ByteString& data) {
        WriteFile(Path("data"), data);
        Shell("openssl dgst -sha1 -sign " + Path("key.pem") + " -out " + Path("sig") + " " + Path("data"));
        return ReadFile(Path("sig"));
    }

    TempDir dir_;
};

void ExpectBadSignature(const ByteString& data, const ByteString& signature) {
    try {
        TDocSignature::Verify(data, signature);
        ADD_FAILURE() << "signature accepted";
    } catch (const cronal::Exception& e) {
        EXPECT_STREQ(e.what(), "Неверная подпись");
    }
}

}  // namespace

TEST_F(SignatureTest, KeyBlobHasTheWindowsPrivateKeyLayout) {
    ByteString blob = TDocSignature::KeyBlob();
    ASSERT_EQ(blob.size(), 596u);
    // Private-key blob, version 2, RSA signature algorithm, "RSA2", 1024 bits, exponent 65537.
    EXPECT_EQ(cronal::StrToHex(blob.substr(0, 20)), "07 02 00 00 00 24 00 00 52 53 41 32 00 04 00 00 01 00 01 00");
    // The modulus follows, little-endian: reversed it is what openssl reads from the blob.
    std::string modulus = Shell("openssl rsa -in " + Path("key.pem") + " -noout -modulus");
    modulus.erase(std::remove(modulus.begin(), modulus.end(), '\n'), modulus.end());
    EXPECT_EQ(modulus, "Modulus=" + cronal::StrToHexPacked(cronal::ReverseStr(blob.substr(20, 128))));
}

TEST_F(SignatureTest, SignatureIsTheReversedPkcs1Signature) {
    const std::vector<ByteString> cases = {
        "",
        "a",
        ByteString("\x00\x01\x02\xFF\x00", 5),
        "Заявка на замену ЭКЛЗ: 0000012345 ККМ 1 15.03.2010",
        ByteString(100000, 'x'),
    };
    for (const ByteString& data : cases) {
        SCOPED_TRACE(data.size());
        ByteString signature = TDocSignature::Sign(data);
        ASSERT_EQ(signature.size(), 128u);
        EXPECT_EQ(cronal::StrToHex(signature), cronal::StrToHex(cronal::ReverseStr(OpensslSign(data))));
        EXPECT_EQ(TDocSignature::Sign(data), signature) << "signing is repeatable";
        EXPECT_NO_THROW(TDocSignature::Verify(data, signature));
    }
}

TEST(DocSignature, VerifyRefusesWhatSigningAgainWouldNotGive) {
    const ByteString data = "Контрольная лента, смена 1";
    const ByteString good = TDocSignature::Sign(data);
    struct Case {
        const char* name;
        ByteString signature;
        ByteString data;
    };
    auto flip = [&](size_t i) {
        ByteString s = good;
        s[i] = static_cast<char>(s[i] ^ 0x01);
        return s;
    };
    const std::vector<Case> cases = {
        {"first byte changed", flip(0), data},
        {"last byte changed", flip(127), data},
        {"one byte short", good.substr(0, 127), data},
        {"one byte long", good + '\0', data},
        {"empty", "", data},
        {"octet order (not reversed)", cronal::ReverseStr(good), data},
        {"data changed", good, data + " "},
        {"all bits set", ByteString(128, '\xFF'), data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectBadSignature(c.data, c.signature);
        // The same answer as signing again and comparing.
        EXPECT_NE(TDocSignature::Sign(c.data), c.signature);
    }
}
