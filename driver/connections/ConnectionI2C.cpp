#include "driver/connections/ConnectionI2C.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/Errors.h"
#include "common/LogUtils.h"
#include "driver/connections/GiveIO.h"
#include "driver/protocol/CronalFrame.h"
#include "driver/protocol/DriverError.h"
#include "driver/protocol/ResultCodes.h"

namespace cronal {

namespace {

// How long the device may take to let the bus go after a plain Write.
constexpr int32_t WriteReleaseWait = 1000;  // ms
// The pause after each command, before the bus is driven again.
constexpr auto CommandPause = std::chrono::milliseconds(20);

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

TConnectionI2C::TConnectionI2C(IPortAccessPtr port) : driver_(std::move(port)) {}

TConnectionI2C::~TConnectionI2C() = default;

uint32_t TConnectionI2C::PortBaseAddress(const std::string& portName) {
    const std::string digits = portName.substr(0, 3);
    if (digits.empty()) throw NotAnIntegerError(digits);
    uint32_t value = 0;
    for (char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) throw NotAnIntegerError(digits);
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

void TConnectionI2C::Open() {
    const uint32_t base = PortBaseAddress(params_.PortName);
    // Only the ports of the cable's list are ever touched: at any other address may sit a
    // device that a write would upset.
    if (!TGiveIO::IsLptBase(base))
        throw Exception("Порт \"" + params_.PortName +
                        "\" не подходит для кабеля LPT: укажите порт из списка (378h, LPT1 или 278h, LPT2)");
    driver_.SetBaseAddress(base);
    driver_.SetSignalDelay(params_.SignalDelay);
    driver_.Open();
}

void TConnectionI2C::Close() { driver_.Close(); }
void TConnectionI2C::Reset() { driver_.Reset(); }
void TConnectionI2C::CancelIO() { driver_.CancelIO(); }

std::string TConnectionI2C::GetName() { return "Кабель LPT, I2C"; }

std::string TConnectionI2C::GetText() {
    char text[64];
    std::snprintf(text, sizeof text, "LPT, %.3Xh, %d %s.", driver_.BaseAddress(), driver_.SignalDelay(), "мкс");
    return text;
}

std::string TConnectionI2C::GetPortNames() { return "378h, LPT1\r\n278h, LPT2\r\n"; }

int32_t TConnectionI2C::WriteTransaction(const ByteString& data, int32_t releaseWait, bool* acknowledged) {
    driver_.SetWaitLimit(params_.ByteTimeout);
    driver_.BusCheck();
    driver_.Start();
    const ByteString address(1, static_cast<char>(EklzI2CWriteAddress));
    LogSentBytes(address);
    driver_.WriteBytes(address);
    LogSentBytes(data);
    driver_.WriteBytes(data);
    if (acknowledged) *acknowledged = true;
    const auto sent = std::chrono::steady_clock::now();
    // The device holds SCL (and SDA) low while it works on the command.
    driver_.SetWaitLimit(releaseWait);
    driver_.Stop();
    driver_.BusCheck();
    using namespace std::chrono;
    return static_cast<int32_t>(duration_cast<milliseconds>(steady_clock::now() - sent).count());
}

uint8_t TConnectionI2C::ReadLoggedByte() {
    const uint8_t value = driver_.ReadByte();
    LogReceivedBytes(ByteString(1, static_cast<char>(value)));
    return value;
}

ByteString TConnectionI2C::ReadTransaction(int32_t mode) {
    driver_.SetWaitLimit(params_.ByteTimeout);
    driver_.Start();
    driver_.WriteByte(EklzI2CReadAddress);
    driver_.SDAHigh();
    ByteString answer = ReadI2CAnswer(mode, params_.RetryCount, [this] { return ReadLoggedByte(); });
    driver_.Stop();
    return answer;
}

void TConnectionI2C::Write(const ByteString& data) { WriteTransaction(data, WriteReleaseWait, nullptr); }

ByteString TConnectionI2C::Read(int32_t count) { return ByteString(); }

void TConnectionI2C::SendCommand(TCrCommandRec& command) {
    command.RxData.clear();
    // Once every byte of the frame is acknowledged the command is in the device: a failure from
    // here on is for the engine to answer by reading again, never by writing the frame again.
    command.AckTime = WriteTransaction(command.TxData, command.Timeout, &command.Acknowledged);
    command.RxData = ReadTransaction(command.Mode);
    std::this_thread::sleep_for(CommandPause);
}

ISerialPortPtr TConnectionI2C::GetSerialPort() { throw Exception("Invalid connection type"); }

TConnectionParams TConnectionI2C::GetParams() { return params_; }

void TConnectionI2C::SetParams(const TConnectionParams& params) {
    // The parameters are pushed on every change of any setting, also while the port name is
    // still that of another cable: a name that gives no base address keeps the old one here,
    // and Open reports it.
    try {
        driver_.SetBaseAddress(PortBaseAddress(params.PortName));
    } catch (const EConvertError&) {
    }
    driver_.SetSignalDelay(params.SignalDelay);
    params_ = params;
}

TPropertyValue TConnectionI2C::GetProperty(int32_t index) {
    switch (index) {
        case PropCapBaudRate: return false;
        case PropCapSignalDelay: return true;
        case PropInterfaceType: return int32_t(1);
        default: return int32_t(0);
    }
}

ByteString TConnectionI2C::ReadAnswer(int32_t mode, int32_t timeout) { return ReadTransaction(mode); }

ByteString TConnectionI2C::RepeatAnswer(int32_t mode, int32_t timeout, ByteString& txData) {
    txData.clear();
    return ReadTransaction(mode);
}

}  // namespace cronal
