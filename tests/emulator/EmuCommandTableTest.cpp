// The device's command table against the device itself: each code appears once and has a log name, a
// request outside the sizes its row names is refused as malformed (with a page where the command
// answers one), codes outside the table are refused, and the failure and programming-mode columns
// decide which commands run in those states.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "driver/protocol/CommandNames.h"
#include "emulator/EklzDevice.h"
#include "emulator/EmuPreset.h"

using cronal::ByteString;
using namespace cronal::emu;

namespace {

constexpr size_t kPageAnswerSize = 1 + 512;

// Every byte after the code is zero, so requests differ only in code and length, and a size of at
// least one is needed to hold the code.
ByteString Request(uint8_t code, size_t size) {
    ByteString cmd(size, '\0');
    cmd[0] = static_cast<char>(code);
    return cmd;
}

// The result code is the first byte of the answer's data; refusals here carry nothing else.
uint8_t ResultOf(const TDeviceAnswer& a) { return static_cast<uint8_t>(a.Data.at(0)); }

// Gives a fixed two-digit upper-case form, e.g. 0x3A becomes "0x3A", so traces and messages read
// the same as the hex in the tables.
std::string CodeText(uint8_t code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", code);
    return buf;
}

}  // namespace

// A duplicate code makes insert report false. FindCommand must return the address of this very
// row, so the lookup reaches each row and not an earlier one with the same code. The log name must
// differ from the text given for unknown commands.
TEST(EmuCommandTable, EachCodeOnceWithANameAndSaneSizes) {
    std::set<uint8_t> seen;
    for (const auto& row : TEklzDevice::Commands()) {
        SCOPED_TRACE(CodeText(row.Code));
        EXPECT_TRUE(seen.insert(row.Code).second) << "a second row would never be reached";
        EXPECT_NE(std::string(cronal::CommandNameText(row.Code)), "Неизвестная команда");
        // The code byte counts towards a request's size, so no row can accept fewer than one byte.
        EXPECT_GE(row.MinSize, 1);
        EXPECT_LE(row.MinSize, row.MaxSize);
        EXPECT_NE(row.Handler, nullptr);
        EXPECT_EQ(TEklzDevice::FindCommand(row.Code), &row);
    }
}

// Every row's size limits are compared with a separate list, and requests just outside them must
// be refused with code 1. This is checked on both a fresh and an activated device, which shows the
// size check comes before any state check.
TEST(EmuCommandTable, RequestsOfAWrongSizeAreRefusedAsMalformed) {
    // The request sizes of the protocol (code byte included), kept here apart from the table.
    struct TSizes {
        size_t Min, Max;
    };
    const std::map<uint8_t, TSizes> expected{
        {0x01, {34, 73}}, {0x81, {34, 73}}, {0x02, {3, 3}},   {0x03, {3, 3}},   {0x04, {4, 43}},
        {0x05, {1, 1}},   {0x06, {1, 1}},   {0x07, {2, 2}},   {0x08, {2, 2}},   {0x09, {7, 7}},
        {0x0A, {1, 1}},   {0x10, {11, 11}}, {0x11, {11, 11}}, {0x12, {11, 11}}, {0x13, {11, 11}},
        {0x14, {1, 1}},   {0x94, {1, 1}},   {0x16, {6, 6}},   {0x17, {6, 6}},   {0x18, {12, 12}},
        {0x19, {7, 7}},   {0x99, {7, 7}},   {0x20, {3, 3}},   {0xA0, {3, 3}},   {0x21, {5, 5}},
        {0xA1, {5, 5}},   {0x22, {6, 9}},   {0xA2, {6, 9}},   {0x23, {4, 4}},   {0xA3, {4, 4}},
        {0x24, {1, 1}},   {0xA4, {1, 1}},   {0x26, {1, 1}},   {0x2A, {1, 1}},   {0x2B, {2, 2}},
        {0x37, {33, 33}}, {0x39, {1, 1}},   {0x3A, {1, 1}},   {0x3B, {1, 1}},   {0x3C, {1, 1}},
    };
    // Equal counts and a lookup of every row together mean the table and the list hold the same
    // codes.
    EXPECT_EQ(TEklzDevice::Commands().size(), expected.size()) << "a command added or lost";
    for (bool activated : {false, true}) {
        for (const auto& row : TEklzDevice::Commands()) {
            auto it = expected.find(row.Code);
            if (it == expected.end()) {
                ADD_FAILURE() << CodeText(row.Code) << " is not a command of the device";
                continue;
            }
            const TSizes& want = it->second;
            EXPECT_EQ(size_t{row.MinSize}, want.Min) << CodeText(row.Code);
            EXPECT_EQ(size_t{row.MaxSize}, want.Max) << CodeText(row.Code);
            // Three sizes are tried: one byte over the maximum, forty bytes over it, and one byte
            // under the minimum when the minimum is above one. For 0x22 with 6 to 9 bytes that
            // gives 10, 49 and 5. A one-byte minimum has no shorter request, since the code byte
            // must be there.
            std::set<size_t> sizes{want.Max + 1u, want.Max + 40u};
            if (want.Min > 1) sizes.insert(want.Min - 1u);
            for (size_t size : sizes) {
                SCOPED_TRACE(CodeText(row.Code) + " of " + std::to_string(size) + " bytes" +
                             (activated ? ", activated" : ""));
                // A fresh device for each size keeps one refused request from changing the state
                // the next one meets.
                TEklzDevice dev;
                if (activated) {
                    ASSERT_TRUE(ApplyPreset(dev));
                }
                auto before = dev.State().Kpk;
                TDeviceAnswer a = dev.Execute(Request(row.Code, size));
                // The high bit is masked so that a warning bit on the result cannot hide the
                // malformed code 1.
                EXPECT_EQ(ResultOf(a) & 0x7F, 1);
                EXPECT_EQ(a.DumpPage, row.Code == 0x03) << "only the dump answers with a page";
                // A refused dump keeps its page answer of one result byte plus 512 bytes; every
                // other refusal is the single result byte.
                EXPECT_EQ(a.Data.size(), a.DumpPage ? kPageAnswerSize : 1u);
                EXPECT_EQ(a.NewBaud, 0);
                EXPECT_EQ(a.BusyMs, 0);
                // A refused request must leave the KPK counter unchanged and must not activate or
                // deactivate the device.
                EXPECT_EQ(dev.State().Kpk, before) << "nothing registered";
                EXPECT_EQ(dev.State().Activated, activated);
            }
        }
    }
}

// All 256 codes are tried, and codes the table lacks are refused at three request sizes. The
// expected code depends on the device state: 1 normally, 3 once in failure, and 2 after power-on
// in programming mode.
TEST(EmuCommandTable, CodesOutsideTheTableAreRefused) {
    for (int code = 0; code < 256; ++code) {
        auto c = static_cast<uint8_t>(code);
        if (TEklzDevice::FindCommand(c)) continue;
        SCOPED_TRACE(CodeText(c));
        for (size_t size : {1u, 2u, 11u}) {
            TEklzDevice dev;
            EXPECT_EQ(ResultOf(dev.Execute(Request(c, size))), 1);
            dev.SetFailure(true);
            EXPECT_EQ(ResultOf(dev.Execute(Request(c, size))), 3);
            TEklzDevice prog;
            prog.PowerOn(true);
            EXPECT_EQ(ResultOf(prog.Execute(Request(c, size))), 2);
        }
    }
}

// Each row runs in three states: failure, failure in programming mode, and programming mode alone.
// The row must be refused or let through as the two lists say.
TEST(EmuCommandTable, OnlyServiceCommandsRunInFailureAndInProgrammingMode) {
    // The device's own lists, kept here apart from the table so that a row edited by mistake shows.
    const std::set<uint8_t> inFailure{0x02, 0x03, 0x06, 0x07, 0x14, 0x94, 0x2A, 0x2B, 0x39, 0x3A, 0x3B};
    const uint8_t initArchive = 0x26;  // in failure only when started in programming mode
    const std::set<uint8_t> inProgramming{0x02, 0x03, 0x06, 0x07, 0x08, 0x14, 0x94,
                                          0x26, 0x2A, 0x2B, 0x37, 0x39, 0x3A, 0x3B};
    for (const auto& row : TEklzDevice::Commands()) {
        SCOPED_TRACE(CodeText(row.Code));
        // A request of the right size; its content may still be refused, but not for the mode.
        ByteString cmd = Request(row.Code, row.MinSize);
        // A request that passes the mode check may still be refused for its content, so allowed
        // commands are only checked for not getting the mode's code.
        bool runsInFailure = inFailure.count(row.Code) > 0;
        bool runsInProgramming = inProgramming.count(row.Code) > 0;

        TEklzDevice failed;
        failed.SetFailure(true);
        TDeviceAnswer a = failed.Execute(cmd);
        if (runsInFailure) {
            EXPECT_NE(ResultOf(a), 3);
        } else {
            EXPECT_EQ(ResultOf(a), 3);
            // A command refused for failure still answers in the form its row names, a page for
            // 0x03 and one byte otherwise.
            EXPECT_EQ(a.DumpPage, row.PageAnswer);
        }

        TEklzDevice prog;
        prog.PowerOn(true);
        prog.SetFailure(true);
        a = prog.Execute(cmd);
        // In programming mode a failure refuses the same commands as before, except initArchive,
        // which then runs as well.
        EXPECT_EQ(ResultOf(a) == 3, !runsInFailure && row.Code != initArchive) << "failure in programming mode";

        // Programming mode without failure refuses with 2 each command outside its list.
        TEklzDevice service;
        service.PowerOn(true);
        a = service.Execute(cmd);
        if (!runsInProgramming) {
            EXPECT_EQ(ResultOf(a), 2) << "refused in programming mode";
        } else {
            EXPECT_NE(ResultOf(a), 2) << "runs in programming mode";
        }
    }
}
