/*
 * Builds a demonstration archive by running a fixed script of commands through the device model.
 * The script activates the device, then records three days of operations, each closed by document
 * closes and a day close. TScript encodes each command, runs it with Execute and throws on the
 * first refusal. A failure partway therefore leaves the commands already run applied to the
 * device.
 */
#include "emulator/EmuPreset.h"

#include <stdexcept>

namespace cronal::emu {

namespace {

ByteString B(std::initializer_list<uint8_t> list) {
    ByteString out;
    for (uint8_t b : list) out.push_back(static_cast<char>(b));
    return out;
}

class TScript {
public:
    explicit TScript(TEklzDevice& d) : dev(d) {}

    void Run(const ByteString& cmd) {
        TDeviceAnswer a = dev.Execute(cmd);
        // The first answer byte, with its top bit cleared, must be zero. Otherwise the command and
        // answer codes are reported in hex.
        if ((static_cast<uint8_t>(a.Data[0]) & 0x7F) != 0)
            throw std::runtime_error("preset command " + ToHex(cmd.substr(0, 1)) + " refused with " +
                                     ToHex(a.Data.substr(0, 1)));
    }
    void Operation(uint8_t code, uint8_t dept, uint64_t qty, uint64_t amount) {
        // Quantity is packed into four BCD bytes and amount into five, after the code and
        // department bytes.
        Run(B({code, dept}) + ToBCD(qty, 4) + ToBCD(amount, 5));
    }
    void Text(uint8_t code, uint8_t dept, const std::string& utf8) {
        ByteString t = Utf8ToCp866(utf8);
        // The converted text is padded with spaces, or cut, to exactly 40 bytes.
        t.resize(40, ' ');
        Run(B({0x04, code, dept}) + t);
    }
    void Close(uint8_t code, TEmuDateTime d) { Run(B({code}) + d.ToBCD() + B({1})); }

    TEklzDevice& dev;
};

}  // namespace

bool ApplyPreset(TEklzDevice& device) {
    // A device that is already activated is left untouched.
    if (device.State().Activated) return false;
    TScript s(device);

    ByteString name = Utf8ToCp866("ККМ ЭМУЛЯТОР");
    // Spaces go in front, so the name ends at byte 40.
    name.insert(0, 40 - name.size(), ' ');
    s.Run(B({0x01}) + TEmuDateTime{10, 3, 1, 9, 0}.ToBCD() + ByteString("000000123456") + ToBCD(7701234567ull, 6) +
          ToBCD(12345678, 6) + ToBE(0, 2) + B({40}) + name);

    // Day 1: a sale with two departments, a text and a discount; a purchase; a sale return.
    s.Operation(0x10, 1, 1000, 15000);
    s.Operation(0x10, 2, 2000, 8050);
    s.Text(0x10, 1, "Спасибо за покупку");
    s.Run(B({0x16}) + ToBCD(550, 5));
    s.Close(0x19, {10, 3, 2, 10, 15});
    s.Operation(0x11, 3, 10000, 100000);
    s.Close(0x19, {10, 3, 2, 11, 0});
    s.Operation(0x12, 1, 1000, 15000);
    s.Close(0x19, {10, 3, 2, 12, 30});
    s.Close(0x09, {10, 3, 2, 20, 0});

    // Day 2: a sale with a markup and a text; a purchase return.
    s.Operation(0x10, 1, 3000, 30000);
    s.Run(B({0x17}) + ToBCD(1000, 5));
    s.Text(0x10, 1, "Доставка");
    s.Close(0x19, {10, 3, 3, 9, 30});
    s.Operation(0x13, 2, 1000, 2000);
    s.Close(0x19, {10, 3, 3, 10, 0});
    s.Close(0x09, {10, 3, 3, 19, 0});

    // Day 3: one sale.
    s.Operation(0x10, 5, 500, 4990);
    s.Close(0x19, {10, 3, 4, 12, 0});
    s.Close(0x09, {10, 3, 4, 18, 30});
    return true;
}

}  // namespace cronal::emu
