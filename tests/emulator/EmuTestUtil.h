// Helpers of the emulator tests, written here on purpose instead of borrowed from the driver or the
// emulator: byte strings from hex text, frames with their XOR checksum, a manual clock, and a small
// reader of the archive layouts the host's dump decoder reads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmuCore.h"

namespace emutest {

using cronal::ByteString;
using namespace std::chrono_literals;

// "02 02 07 01 04" -> bytes; blanks optional; quoted text in single quotes is taken as ASCII.
inline ByteString H(const std::string& text) {
    // The bytes as parsed, e.g. "02 0B" gives 0x02 and 0x0B.
    ByteString out;
    // The first hex digit of a pair, or -1 while no digit is waiting.
    int pending = -1;
    bool quoted = false;
    for (char c : text) {
        // A single quote switches between hex and literal text, and is not itself copied.
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) {
            out.push_back(c);
            continue;
        }
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        // Any other character is skipped, including blanks, so "020B" and "02 0B" give the same
        // bytes; a digit left without its pair at the end is dropped.
        if (v < 0) continue;
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    return out;
}

// Bytes as upper-case hex pairs with single blanks in between, the form H reads back; an empty
// input gives "".
inline std::string Hex(const ByteString& data) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) s.push_back(' ');
        s.push_back(d[static_cast<uint8_t>(data[i]) >> 4]);
        s.push_back(d[static_cast<uint8_t>(data[i]) & 15]);
    }
    return s;
}

// UTF-8 to CP866 for the letters the tests use (Russian letters, digits, ASCII, the numero sign).
inline ByteString Cp866(const std::string& utf8) {
    ByteString out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<uint8_t>(utf8[i]);
        uint32_t cp = c;
        // Lead bytes E0 and above start a 3-byte sequence (as the numero sign E2 84 96 does,
        // giving U+2116), C0 and above a 2-byte one, and the rest are taken as single bytes.
        if (c >= 0xE0) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<uint8_t>(utf8[i + 2]) & 0x3Fu);
            i += 3;
        } else if (c >= 0xC0) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else {
            i += 1;
        }
        // The Cyrillic letters А to п map to 0x80 and up, and р to я to 0xE0 and up, e.g. К (D0
        // 9A, U+041A) becomes 0x80 + 0x0A = 0x8A; a code point not listed becomes '?'.
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp >= 0x410 && cp <= 0x43F) out.push_back(static_cast<char>(0x80 + (cp - 0x410)));
        else if (cp >= 0x440 && cp <= 0x44F) out.push_back(static_cast<char>(0xE0 + (cp - 0x440)));
        else if (cp == 0x401) out.push_back('\xF0');
        else if (cp == 0x451) out.push_back('\xF1');
        else if (cp == 0x2116) out.push_back('\xFC');
        else out.push_back('?');
    }
    return out;
}

// The one-byte XOR used as the frame and record checksum; an empty input gives 0.
inline uint8_t Xor(const ByteString& data) {
    uint8_t x = 0;
    for (char c : data) x ^= static_cast<uint8_t>(c);
    return x;
}

// STX, LEN, data, XOR of LEN and data.
inline ByteString Frame(const ByteString& data) {
    // LEN is the data size cast to one byte, and the checksum covers LEN and data but not STX,
    // e.g. data 07 01 gives 02 02 07 01 04, and empty data gives 02 00 00.
    ByteString body(1, static_cast<char>(data.size()));
    body += data;
    return ByteString(1, '\x02') + body + ByteString(1, static_cast<char>(Xor(body)));
}

// Splits "ACK + answer frame" output: checks the ACK and the frame and gives the answer data (result
// code first).
inline ByteString AnswerOf(const ByteString& out) {
    // 4 bytes is the least a reply can be: ACK, STX, LEN and checksum.
    EXPECT_GE(out.size(), 4u) << Hex(out);
    if (out.size() < 4) return {};
    EXPECT_EQ(out[0], '\x06') << Hex(out);
    EXPECT_EQ(out[1], '\x02') << Hex(out);
    auto len = static_cast<uint8_t>(out[2]);
    EXPECT_EQ(out.size(), 4u + len) << Hex(out);
    // The XOR over LEN, data and checksum together is 0 when the checksum is right.
    EXPECT_EQ(Xor(out.substr(2, out.size() - 2)), 0) << "checksum: " << Hex(out);
    return out.substr(3, len);
}

// Little-endian: the bytes 34 12 read as 0x1234; at() throws if the field runs past the end.
inline uint64_t Le(const ByteString& d, size_t pos, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(d.at(pos + static_cast<size_t>(i)));
    return v;
}

// Packed BCD, most significant byte first: the bytes 12 34 read as 1234.
inline uint64_t Bcd(const ByteString& d, size_t pos, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        auto b = static_cast<uint8_t>(d.at(pos + static_cast<size_t>(i)));
        v = v * 100 + (b >> 4) * 10 + (b & 15);
    }
    return v;
}

// A clock the test moves by hand.
struct TManualClock {
    // The time sits behind a shared pointer, so the function handed to the emulator and this clock
    // see the same value, and Advance is seen on the next read.
    std::shared_ptr<cronal::emu::EmuTime> now = std::make_shared<cronal::emu::EmuTime>(cronal::emu::EmuClock::now());
    cronal::emu::TEklzEmulator::ClockFn Fn() const {
        auto p = now;
        return [p] { return *p; };
    }
    void Advance(std::chrono::milliseconds ms) { *now += ms; }
};

// An emulator on a manual clock, driven frame by frame.
struct TRig {
    // clock is declared before emu, so it is already constructed when clock.Fn() is called in
    // emu's initializer.
    explicit TRig(cronal::emu::TEklzConfig config = Config()) : emu(config, clock.Fn()) {}

    static cronal::emu::TEklzConfig Config() {
        cronal::emu::TEklzConfig c;
        // With no init time, commands complete without moving the clock.
        c.InitTimeMs = 0;
        return c;
    }
    // Sends raw bytes and gives everything the device sends back at once.
    ByteString Raw(const ByteString& bytes) {
        // Take returns only what is due at the current clock time, so delayed bytes are left
        // behind until the clock moves.
        emu.Feed(bytes);
        return emu.Take();
    }
    // Sends the command data in a frame and gives the answer data (result code first).
    ByteString Cmd(const std::string& hexData) { return AnswerOf(Raw(Frame(H(hexData)))); }
    // The result code of a command.
    int Rc(const std::string& hexData) {
        ByteString a = Cmd(hexData);
        // -1 means AnswerOf found no well-formed answer.
        return a.empty() ? -1 : static_cast<uint8_t>(a[0]);
    }
    uint8_t Flags() {
        ByteString a = Cmd("07 01");
        // The status answer is 21 bytes (LEN 0x15) with the flags last; 0xEE marks an answer of
        // any other size.
        return a.size() == 21 ? static_cast<uint8_t>(a[20]) : 0xEE;
    }

    TManualClock clock;
    cronal::emu::TEklzEmulator emu;
};

// Activation block of a device: date 01.03.10 09:00, ECR serial 000000123456, taxpayer number 7701234567,
// registration number 12345678, day number 0, text length 40, name "ККМ 1" right-aligned (CP866).
inline std::string ActivationCommand() {
    // The adjacent literals join without a blank between them ("...00 28" "20..."); H pairs digits
    // regardless of blanks, so the bytes still come out right: 35 blanks and the 5 name bytes make
    // up the 40-byte text.
    return "01 10 03 01 09 00 '000000123456' 00 77 01 23 45 67 00 00 12 34 56 78 00 00 28"
           "20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20"
           "8A 8A 8C 20 31";
}

// "Спасибо" and other texts as the 40 CP866 bytes of a free-text command.
inline std::string Text40(const ByteString& cp866) {
    // Shorter texts are padded with blanks, and longer ones are cut to 40 bytes; the result is hex
    // text, ready for Cmd.
    ByteString t = cp866;
    t.resize(40, ' ');
    return Hex(t);
}

// ---- A small reader of the archive layouts ----------------------------------------------------------

struct TReadLine {
    // A, B and C are the record's number fields; a kind 2 line has no C or department, and these
    // read 0.
    int Kind;  // 1 department, 2 discount and markup
    uint32_t A, B, C;
    uint8_t Dept;
};
struct TReadText {
    uint32_t Address, MacNumber;
    uint8_t Binding, Dept;
    ByteString Text;
};
struct TReadDoc {
    uint8_t Y, Mo, D, Hh, Mi, Operator, Type;
    uint16_t Day;
    uint32_t Total, MacNumber, MacValue;
    std::vector<TReadLine> Lines;
    std::vector<TReadText> Texts;
};
struct TReadDay {
    uint16_t Day;
    uint8_t Operator;
    uint64_t Totals[4];
    uint8_t Date[5];
    uint32_t FirstOp, MacNumber, MacValue;
};
// BadRecords counts records that are not erased and fail their checksum; MissingTexts counts
// document references for which no text record was found at that address.
struct TReadArchive {
    ByteString Name;
    int TextLength = 0;
    uint16_t ActivationDay = 0;
    uint32_t ActivationMac = 0;
    std::vector<TReadDay> Days;
    std::vector<TReadDoc> Docs;
    std::vector<TReadText> Texts;
    int BadRecords = 0;
    int MissingTexts = 0;
};

// Concatenated pages from first while they are not all FF, as a dump reader takes an area.
inline ByteString Area(cronal::emu::TArchiveMemory& mem, int first, int last) {
    ByteString out;
    for (int p = first; p <= last; ++p) {
        ByteString page = mem.Page(p);
        if (page.find_first_not_of('\xFF') == std::string::npos) break;
        out += page;
    }
    return out;
}

// An empty string also counts as erased.
inline bool Erased(const ByteString& r) { return r.find_first_not_of('\xFF') == std::string::npos; }

inline TReadArchive ReadArchive(cronal::emu::TArchiveMemory& mem, int dayFirst, int dayLast, int docFirst,
                                int docLast, int textFirst, int textLast) {
    TReadArchive a;
    // The activation record is in the second half of page 0: the day number at 29, the text length
    // at 31, the name from 32 and the MAC at 72.
    ByteString act = mem.Page(0).substr(256);
    a.TextLength = static_cast<uint8_t>(act[31]);
    a.Name = act.substr(32, static_cast<size_t>(a.TextLength));
    a.ActivationDay = static_cast<uint16_t>(Le(act, 29, 2));
    a.ActivationMac = static_cast<uint32_t>(Le(act, 72, 4));

    ByteString texts = Area(mem, textFirst, textLast);
    // A text record is 4 bytes of MAC number, binding, department, the text and a checksum byte,
    // hence length + 7; at 40 that is 47 bytes, 5 records to a 256-byte block, and the remaining
    // 21 bytes are not used.
    int size = a.TextLength + 7, perBlock = 256 / size;
    // Only whole 256-byte blocks are read.
    for (size_t b = 0; b + 256 <= texts.size(); b += 256) {
        for (int i = 0; i < perBlock; ++i) {
            ByteString r = texts.substr(b + static_cast<size_t>(i * size), static_cast<size_t>(size));
            if (Erased(r)) continue;
            if (Xor(r.substr(0, r.size() - 1)) != static_cast<uint8_t>(r.back())) {
                ++a.BadRecords;
                continue;
            }
            // The address is a fixed base plus the record's offset in the text area, and it is
            // what document references are matched against.
            a.Texts.push_back(TReadText{static_cast<uint32_t>(0xE06300 + b + static_cast<size_t>(i * size)),
                                        static_cast<uint32_t>(Le(r, 0, 4)), static_cast<uint8_t>(r[4]),
                                        static_cast<uint8_t>(r[5]), r.substr(6, static_cast<size_t>(a.TextLength))});
        }
    }

    ByteString days = Area(mem, dayFirst, dayLast);
    bool stop = false;
    // Day records are 41 bytes, 6 to a block with 10 bytes left over; unlike texts and documents,
    // the first erased or bad record ends the day list.
    for (size_t b = 0; b + 256 <= days.size() && !stop; b += 256) {
        for (int i = 0; i < 6; ++i) {
            ByteString r = days.substr(b + static_cast<size_t>(i * 41), 41);
            if (Erased(r) || Xor(r.substr(0, 40)) != static_cast<uint8_t>(r[40])) {
                stop = true;
                break;
            }
            TReadDay d{};
            d.Day = static_cast<uint16_t>(Le(r, 0, 2));
            d.Operator = static_cast<uint8_t>(r[2]);
            // Four 5-byte totals at 3, 8, 13 and 18, then the date at 23 to 27, the first
            // operation at 28, the MAC pair at 32 and 36, and the checksum at 40.
            for (int k = 0; k < 4; ++k) d.Totals[k] = Le(r, 3 + 5 * static_cast<size_t>(k), 5);
            for (int k = 0; k < 5; ++k) d.Date[k] = static_cast<uint8_t>(r[23 + static_cast<size_t>(k)]);
            d.FirstOp = static_cast<uint32_t>(Le(r, 28, 4));
            d.MacNumber = static_cast<uint32_t>(Le(r, 32, 4));
            d.MacValue = static_cast<uint32_t>(Le(r, 36, 4));
            a.Days.push_back(d);
        }
    }

    // The texts are read before the documents, because kind 3 records look up their text in
    // a.Texts.
    ByteString docs = Area(mem, docFirst, docLast);
    // Holds the document being built: kind 5 fills its header, kinds 1 to 3 add lines and texts,
    // and kind 4 stores it and empties its lists.
    TReadDoc work{};
    for (size_t p = 0; p + 16 <= docs.size(); p += 16) {
        ByteString r = docs.substr(p, 16);
        // A 16-byte record of all FF passes this check, since the XOR of 15 FF bytes is FF; it
        // then falls to the default case as kind FF and is skipped.
        if (Xor(r.substr(0, 15)) != static_cast<uint8_t>(r[15])) {
            if (!Erased(r)) ++a.BadRecords;
            continue;
        }
        switch (static_cast<uint8_t>(r[0])) {
            case 1:
                // Kind 1 has the department at byte 1 and three 4-byte values at 2, 6 and 10.
                work.Lines.push_back(TReadLine{1, static_cast<uint32_t>(Le(r, 2, 4)), static_cast<uint32_t>(Le(r, 6, 4)),
                                               static_cast<uint32_t>(Le(r, 10, 4)), static_cast<uint8_t>(r[1])});
                break;
            case 2:
                work.Lines.push_back(TReadLine{2, static_cast<uint32_t>(Le(r, 1, 4)), static_cast<uint32_t>(Le(r, 5, 4)), 0, 0});
                break;
            case 3: {
                // The stored reference is shifted right by one bit before it is compared with the
                // text addresses.
                auto address = static_cast<uint32_t>(Le(r, 1, 4) >> 1);
                bool found = false;
                for (const auto& t : a.Texts) {
                    if (t.Address == address) {
                        work.Texts.push_back(t);
                        found = true;
                        break;
                    }
                }
                if (!found) ++a.MissingTexts;
                break;
            }
            case 4:
                work.MacNumber = static_cast<uint32_t>(Le(r, 1, 4));
                work.MacValue = static_cast<uint32_t>(Le(r, 5, 4));
                a.Docs.push_back(work);
                work.Lines.clear();
                work.Texts.clear();
                break;
            case 5:
                work.Y = static_cast<uint8_t>(r[1]);
                work.Mo = static_cast<uint8_t>(r[2]);
                work.D = static_cast<uint8_t>(r[3]);
                work.Hh = static_cast<uint8_t>(r[4]);
                work.Mi = static_cast<uint8_t>(r[5]);
                work.Operator = static_cast<uint8_t>(r[6]);
                work.Type = static_cast<uint8_t>(r[7]);
                work.Day = static_cast<uint16_t>(Le(r, 8, 2));
                work.Total = static_cast<uint32_t>(Le(r, 10, 4));
                break;
            default:
                break;
        }
    }
    return a;
}

}  // namespace emutest
