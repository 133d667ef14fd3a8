// Fuzzes the decoders of the device's answers. The first byte picks the decoder (the fragment
// decoders, then the activation record), the rest is its input: a fragment's bytes, or the
// activation text. A decoder may refuse with the system's own exception but must never read
// outside its input, never accept a fragment shorter than its length, and what it reads as BCD
// must encode back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Errors.h"
#include "common/StrUtils.h"
#include "testprog/FragmentDecoders.h"

using namespace cronal;
using namespace cronal::tst;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The BCD field of count bytes at offset reads back as value.
void CheckBcd(const ByteString& data, size_t offset, int count, int64_t value) {
    Check(IntToBCD(value, count) == data.substr(offset, static_cast<size_t>(count)));
}

void Decode(uint8_t which, const ByteString& data) {
    switch (which % 10) {
        case 0: {
            TCrFragment1 f = DecodeFragment1(data);
            Check(data.size() >= 8 && data[0] == 1);
            Check(f.Raw1 == static_cast<uint8_t>(data[1]) && f.Raw7 == static_cast<uint8_t>(data[7]));
            break;
        }
        case 1: {
            TCrFragment2 f = DecodeFragment2(data);
            Check(data.size() >= 11 && data[0] == 2);
            CheckBcd(data, 2, 4, static_cast<int64_t>(f.Value1));
            CheckBcd(data, 6, 5, static_cast<int64_t>(f.Value2));
            break;
        }
        case 2: {
            int64_t value = DecodeFragment6(data);
            Check(data.size() >= 6 && data[0] == 6);
            CheckBcd(data, 1, 5, value);
            break;
        }
        case 3: {
            TCrEcrHeader h = DecodeFragment7(data);
            Check(data.size() >= 24 && data[0] == 7);
            Check(h.EcrSerial == data.substr(1, 12));
            CheckBcd(data, 13, 5, h.Number);
            CheckBcd(data, 18, 6, h.TaxID);
            break;
        }
        case 4: {
            TCrFragment8 f = DecodeFragment8(data);
            Check(data.size() >= 14 && data[0] == 8);
            CheckBcd(data, 6, 6, f.RegID);
            break;
        }
        case 5:
        case 6: {
            const int code = which % 10 == 5 ? 9 : 10;
            TCrTotals t = code == 9 ? DecodeFragment9(data) : DecodeFragment10(data);
            Check(data.size() >= 25 && data[0] == code);
            Check(t.Sale >= 0 && t.Buy >= 0 && t.RetSale >= 0 && t.RetBuy >= 0);
            break;
        }
        case 7: {
            TCrMac mac = DecodeFragment11(data);
            Check(data.size() >= 8 && data[0] == 11);
            CheckBcd(data, 1, 4, mac.MacNumber);
            CheckBcd(data, 5, 3, mac.MacValue);
            break;
        }
        case 8: {
            TCrFragment14 f = DecodeFragment14(data);
            Check(data.size() >= 9 && data[0] == 14);
            Check(f.Raw8 == static_cast<uint8_t>(data[8]));
            break;
        }
        default: {
            TCrActivationResult result;
            ParseActivation(data, result);
            Check(result.MacNumber >= 0 && result.MacValue >= 0);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size < 1) return 0;
    const ByteString data(reinterpret_cast<const char*>(input + 1), size - 1);
    try {
        Decode(input[0], data);
    } catch (const cronal::Exception&) {
    }
    return 0;
}
