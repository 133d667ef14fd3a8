#include "emulator/EklzDevice.h"

#include <algorithm>

namespace cronal::emu {

namespace {

constexpr size_t kMaxDepartmentsPerDocument = 16;
constexpr uint64_t kMaxRecordAmount = 0xFFFFFFFFull;   // 32-bit fields of the document records
constexpr uint64_t kMaxDayTotal = 999999999999ull;     // 12 BCD digits of the status answer

TDeviceAnswer Answer(uint8_t code, const ByteString& data = {}) {
    TDeviceAnswer a;
    a.Data.push_back(static_cast<char>(code));
    a.Data += data;
    return a;
}

ByteString Text(const std::string& utf8) { return Utf8ToCp866(utf8); }

bool AllowedInFailure(uint8_t code) {
    switch (code) {
        case 0x02: case 0x03: case 0x06: case 0x07: case 0x14: case 0x94: case 0x2A: case 0x2B:
        case 0x39: case 0x3A: case 0x3B:
            return true;
        default:
            return false;
    }
}

bool AllowedInProgramming(uint8_t code) {
    switch (code) {
        case 0x02: case 0x03: case 0x06: case 0x07: case 0x08: case 0x14: case 0x94: case 0x26: case 0x2A:
        case 0x2B: case 0x37: case 0x39: case 0x3A: case 0x3B:
            return true;
        default:
            return false;
    }
}

}  // namespace

int BaudOfCode(int code) {
    static const int rates[7] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return code >= 0 && code < 7 ? rates[code] : 0;
}

bool TEklzDevice::SetBaudRate(int baud) {
    for (int code = 0; code < 7; ++code) {
        if (BaudOfCode(code) == baud) {
            st_.BaudCode = static_cast<uint8_t>(code);
            return true;
        }
    }
    return false;
}

int64_t TEklzDevice::TOpenDocument::Total() const {
    int64_t total = 0;
    for (const auto& l : Lines) total += static_cast<int64_t>(l.Amount);
    return total - static_cast<int64_t>(Discount) + static_cast<int64_t>(Markup);
}

TEklzDevice::TEklzDevice(const TEklzConfig& config) : archive_(memory_), initTimeMs_(config.InitTimeMs) {
    st_.Serial = config.Serial;
    st_.CPSerial = config.CPSerial;
    st_.Version = Utf8ToCp866(config.Version);
    archive_.SetMap(TMemoryMap::ForVersion(st_.Version));
    archive_.Scan();
}

void TEklzDevice::SetIdentity(std::optional<uint64_t> serial, std::optional<std::string> versionUtf8) {
    if (serial) st_.Serial = *serial;
    if (versionUtf8) {
        st_.Version = Utf8ToCp866(*versionUtf8);
        archive_.SetMap(TMemoryMap::ForVersion(st_.Version));
        archive_.Scan();
    }
}

void TEklzDevice::RestoreState(const TEklzPersistent& state) {
    st_ = state;
    ResetVolatile();
    archive_.SetMap(TMemoryMap::ForVersion(st_.Version));
    archive_.Scan();
}

void TEklzDevice::ResetVolatile() {
    doc_.reset();
    readOut_.reset();
    pendingCode_ = -1;
}

void TEklzDevice::PowerOff() {
    powered_ = false;
    ResetVolatile();
}

void TEklzDevice::PowerOn(bool programmingMode) {
    powered_ = true;
    programming_ = programmingMode;
    ResetVolatile();
    archive_.Scan();
}

uint8_t TEklzDevice::Flags() const {
    uint8_t f = 0;
    if (doc_) f |= static_cast<uint8_t>(doc_->Type & 3) | 0x20;
    if (st_.ArchiveOpen) f |= 0x04;
    if (st_.Activated) f |= 0x08;
    if (readOut_) f |= 0x10;
    if (st_.DayOpen) f |= 0x40;
    if (st_.Failure) f |= 0x80;
    return f;
}

uint32_t TEklzDevice::MacValue(uint32_t number, const ByteString& record) const {
    // FNV-1a over a key made of the device serial, then the number and the record, finished by a mixer.
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (char c : std::string("EKLZ-KPK")) mix(static_cast<uint8_t>(c));
    for (char c : ToBE(st_.Serial, 8)) mix(static_cast<uint8_t>(c));
    for (char c : ToBE(number, 4)) mix(static_cast<uint8_t>(c));
    for (char c : record) mix(static_cast<uint8_t>(c));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h % 1000000);
}

TDeviceAnswer TEklzDevice::Execute(const ByteString& command) {
    if (command.empty()) return Answer(kErrFormat);
    auto code = static_cast<uint8_t>(command[0]);
    if (pendingCode_ >= 0) {
        auto forced = static_cast<uint8_t>(pendingCode_);
        pendingCode_ = -1;
        if (forced & 0x7F) {
            // The command is not carried out; the answer holds only the forced code.
            if (code == 0x03) {
                TDeviceAnswer a = Answer(forced, ByteString(kPageSize, '\0'));
                a.DumpPage = true;
                return a;
            }
            return Answer(forced);
        }
        TDeviceAnswer a = Dispatch(code, command);
        a.Data[0] = static_cast<char>(static_cast<uint8_t>(a.Data[0]) | forced);
        return a;
    }
    TDeviceAnswer a = Dispatch(code, command);
    if (a.Data[0] == 0 && st_.Activated && archive_.NearlyFull()) a.Data[0] = static_cast<char>(kWarnNearlyFull);
    return a;
}

TDeviceAnswer TEklzDevice::Dispatch(uint8_t code, const ByteString& cmd) {
    if (st_.Failure && !AllowedInFailure(code) && !(programming_ && code == 0x26)) {
        if (code == 0x03) {
            TDeviceAnswer a = Answer(kErrFailure, ByteString(kPageSize, '\0'));
            a.DumpPage = true;
            return a;
        }
        return Answer(kErrFailure);
    }
    if (programming_ && !AllowedInProgramming(code)) return Answer(kErrState);

    switch (code) {
        case 0x01: return Activate(cmd, false);
        case 0x81: return Activate(cmd, true);
        case 0x02: return InterfaceParams(cmd);
        case 0x03: return DumpPage(cmd);
        case 0x04: return FreeText(cmd);
        case 0x05: return cmd.size() == 1 ? ReadOn() : Answer(kErrFormat);
        case 0x06:
            if (cmd.size() != 1) return Answer(kErrFormat);
            doc_.reset();
            readOut_.reset();
            return Answer(kOk);
        case 0x07: return Status(cmd);
        case 0x08: return TestArchive(cmd);
        case 0x09: return CloseDay(cmd);
        case 0x0A: return cmd.size() == 1 ? CloseArchive() : Answer(kErrFormat);
        case 0x10: case 0x11: case 0x12: case 0x13: return Register(cmd);
        case 0x14:
            if (cmd.size() != 1) return Answer(kErrFormat);
            return Answer(kOk, ToBCD(st_.Serial, 5));
        case 0x94: {
            if (cmd.size() != 1) return Answer(kErrFormat);
            std::string digits = std::to_string(st_.Serial);
            digits.insert(0, digits.size() < 10 ? 10 - digits.size() : 0, '0');
            return Answer(kOk, Text("№" + digits));
        }
        case 0x16: return DiscountMarkup(cmd, false);
        case 0x17: return DiscountMarkup(cmd, true);
        case 0x18: return Storno(cmd);
        case 0x19: return CloseDocument(cmd, false);
        case 0x99: return CloseDocument(cmd, true);
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24:
        case 0xA0: case 0xA1: case 0xA2: case 0xA3: case 0xA4:
            return StartReadOut(code, cmd);
        case 0x26: return cmd.size() == 1 ? InitArchive() : Answer(kErrFormat);
        case 0x2A: return cmd.size() == 1 ? Answer(kOk, st_.Version) : Answer(kErrFormat);
        case 0x2B:
            if (cmd.size() != 2) return Answer(kErrFormat);
            pendingCode_ = static_cast<uint8_t>(cmd[1]);
            return Answer(kOk);
        case 0x37: return WriteSerial(cmd);
        case 0x39: return cmd.size() == 1 ? Answer(kOk, ToBE(st_.CPSerial, 4)) : Answer(kErrFormat);
        case 0x3A: return cmd.size() == 1 ? Answer(kOk, ByteString(1, '\0')) : Answer(kErrFormat);
        case 0x3B: return cmd.size() == 1 ? Answer(kOk) : Answer(kErrFormat);
        case 0x3C:
            if (cmd.size() != 1) return Answer(kErrFormat);
            if (st_.Kpk == 0) return Answer(kErrNoData);
            return Answer(kOk, ToBCD(st_.Kpk, 4) + ToBCD(st_.LastMacValue, 3));
        default:
            return Answer(kErrFormat);
    }
}

TDeviceAnswer TEklzDevice::Status(const ByteString& cmd) {
    if (cmd.size() != 2) return Answer(kErrFormat);
    if (cmd[1] == 1) {
        uint64_t total = doc_ ? static_cast<uint64_t>(std::max<int64_t>(0, doc_->Total())) : st_.LastDocTotal;
        return Answer(kOk, ToBCD(total, 5) + st_.LastDate.ToBCD() + ToBCD(st_.Kpk, 4) + ToBCD(st_.Serial, 5) +
                               ByteString(1, static_cast<char>(Flags())));
    }
    if (cmd[1] == 2) {
        ByteString data = ToBE(st_.DayNumber, 2);
        for (uint64_t t : st_.DayTotals) data += ToBCD(t, 6);
        return Answer(kOk, data);
    }
    return Answer(kErrFormat);
}

TDeviceAnswer TEklzDevice::Activate(const ByteString& cmd, bool text) {
    if (cmd.size() < 33) return Answer(kErrFormat);
    auto tl = static_cast<uint8_t>(cmd[32]);
    if (tl < 1 || tl > 40 || cmd.size() != 33u + tl) return Answer(kErrFormat);
    auto date = TEmuDateTime::FromBCD(cmd, 1);
    auto tax = FromBCD(cmd, 18, 6);
    auto reg = FromBCD(cmd, 24, 6);
    ByteString serial = cmd.substr(6, 12);
    bool digits = std::all_of(serial.begin(), serial.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!date || !tax || !reg || !digits) return Answer(kErrFormat);
    if (st_.Activated || doc_) return Answer(kErrState);
    if (!date->Valid()) return Answer(kErrDate);

    TActivationRecord rec;
    rec.Date = *date;
    rec.EcrSerial = serial;
    rec.TaxID = *tax;
    rec.RegID = *reg;
    rec.DayNumber = static_cast<uint16_t>(FromBE(cmd, 30, 2));
    rec.TextLength = tl;
    rec.Name = cmd.substr(33, tl);
    rec.MacNumber = st_.Kpk + 1;
    rec.MacValue = MacValue(rec.MacNumber, rec.Encode().substr(0, 72));
    archive_.WriteActivation(rec);
    archive_.Scan();

    st_.Activated = true;
    st_.ArchiveOpen = true;
    st_.Kpk = rec.MacNumber;
    st_.LastMacValue = rec.MacValue;
    st_.LastDate = rec.Date;
    st_.LastDocTotal = 0;
    st_.DayNumber = static_cast<uint16_t>(rec.DayNumber + 1);
    std::fill(std::begin(st_.DayTotals), std::end(st_.DayTotals), 0);
    st_.DayOpen = false;
    st_.DayFirstOp = 0xFFFFFFFF;
    readOut_.reset();

    if (text)
        return Answer(kOk, ReadOut::Row("АКТИВИЗАЦИЯ", rec.Date.Text()) + "\r\n" +
                               ReadOut::KpkText(rec.MacNumber, rec.MacValue));
    return Answer(kOk, ToBCD(rec.MacNumber, 4) + ToBCD(rec.MacValue, 3));
}

bool TEklzDevice::ParseBlock(const ByteString& cmd, size_t pos, TOpenLine& line) const {
    auto qty = FromBCD(cmd, pos + 1, 4);
    auto amount = FromBCD(cmd, pos + 5, 5);
    if (!qty || !amount) return false;
    line.Department = static_cast<uint8_t>(cmd[pos]);
    line.Quantity = *qty;
    line.Amount = *amount;
    return true;
}

TDeviceAnswer TEklzDevice::Register(const ByteString& cmd) {
    TOpenLine op;
    if (cmd.size() != 11 || !ParseBlock(cmd, 1, op)) return Answer(kErrFormat);
    auto type = static_cast<uint8_t>(cmd[0] - 0x10);
    if (!CanRegister() || (doc_ && doc_->Type != type)) return Answer(kErrState);

    TOpenDocument next = doc_ ? *doc_ : TOpenDocument{type, {}, 0, 0, {}};
    auto it = std::find_if(next.Lines.begin(), next.Lines.end(),
                           [&](const TOpenLine& l) { return l.Department == op.Department; });
    if (it == next.Lines.end()) {
        if (next.Lines.size() >= kMaxDepartmentsPerDocument) return Answer(kErrOverflow);
        next.Lines.push_back(op);
    } else {
        it->Amount += op.Amount;
        it->Quantity += op.Quantity;
        if (it->Amount > kMaxRecordAmount || it->Quantity > kMaxRecordAmount) return Answer(kErrOverflow);
    }
    if (next.Total() > static_cast<int64_t>(kMaxRecordAmount)) return Answer(kErrOverflow);
    doc_ = next;
    st_.DayOpen = true;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::Storno(const ByteString& cmd) {
    TOpenLine op;
    if (cmd.size() != 12 || !ParseBlock(cmd, 2, op)) return Answer(kErrFormat);
    auto opCode = static_cast<uint8_t>(cmd[1]);
    if (opCode < 0x10 || opCode > 0x13) return Answer(kErrFormat);
    if (!CanRegister() || !doc_ || doc_->Type != opCode - 0x10) return Answer(kErrState);

    TOpenDocument next = *doc_;
    auto it = std::find_if(next.Lines.begin(), next.Lines.end(),
                           [&](const TOpenLine& l) { return l.Department == op.Department; });
    if (it == next.Lines.end() || it->Amount < op.Amount || it->Quantity < op.Quantity)
        return Answer(kErrOverflow);
    it->Amount -= op.Amount;
    it->Quantity -= op.Quantity;
    if (it->Amount == 0 && it->Quantity == 0) next.Lines.erase(it);
    if (next.Total() < 0) return Answer(kErrOverflow);
    doc_ = next;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::DiscountMarkup(const ByteString& cmd, bool markup) {
    auto amount = cmd.size() == 6 ? FromBCD(cmd, 1, 5) : std::nullopt;
    if (!amount) return Answer(kErrFormat);
    if (!CanRegister() || !doc_) return Answer(kErrState);
    TOpenDocument next = *doc_;
    (markup ? next.Markup : next.Discount) += *amount;
    if (next.Total() < 0) return Answer(kErrOverflow);
    if (next.Discount > kMaxRecordAmount || next.Markup > kMaxRecordAmount ||
        next.Total() > static_cast<int64_t>(kMaxRecordAmount))
        return Answer(kErrOverflow);
    doc_ = next;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::FreeText(const ByteString& cmd) {
    if (cmd.size() < 4 || cmd.size() > 43) return Answer(kErrFormat);
    // A free text belongs to the document it is printed in: there must be one.
    if (!CanRegister() || !doc_) return Answer(kErrState);
    TOpenText t{static_cast<uint8_t>(cmd[1]), static_cast<uint8_t>(cmd[2]), cmd.substr(3)};
    t.Text.resize(40, ' ');
    doc_->Texts.push_back(t);
    return Answer(kOk);
}

uint8_t TEklzDevice::ParseClosing(const ByteString& cmd, TEmuDateTime& date, uint8_t& op) const {
    if (cmd.size() != 7) return kErrFormat;
    auto d = TEmuDateTime::FromBCD(cmd, 1);
    if (!d) return kErrFormat;
    date = *d;
    op = static_cast<uint8_t>(cmd[6]);
    return kOk;
}

TDeviceAnswer TEklzDevice::CloseDocument(const ByteString& cmd, bool text) {
    TEmuDateTime date;
    uint8_t op = 0;
    if (uint8_t rc = ParseClosing(cmd, date, op)) return Answer(rc);
    if (!CanRegister() || !doc_) return Answer(kErrState);
    if (!date.Valid() || date < st_.LastDate) return Answer(kErrDate);

    const TOpenDocument& d = *doc_;
    auto total = static_cast<uint64_t>(d.Total());
    if (st_.DayTotals[d.Type] + total > kMaxDayTotal) return Answer(kErrOverflow);
    size_t records = 2 + d.Lines.size() + ((d.Discount || d.Markup) ? 1 : 0) + d.Texts.size();
    if (archive_.DocUsed() + records > archive_.DocCapacity() ||
        archive_.TextUsed() + d.Texts.size() > archive_.TextCapacity())
        return Answer(kErrFull);

    uint32_t number = st_.Kpk + 1;
    uint32_t firstAddress = archive_.NextDocAddress();
    std::vector<ByteString> recs;
    recs.push_back(DocRecord::MakeHeader(date, op, d.Type, st_.DayNumber, static_cast<uint32_t>(total)));
    for (const auto& line : d.Lines) {
        uint32_t address = firstAddress + static_cast<uint32_t>(recs.size()) * kDocRecordSize;
        recs.push_back(DocRecord::MakeLine(line.Department, static_cast<uint32_t>(line.Amount),
                                           static_cast<uint32_t>(line.Quantity), address));
    }
    if (d.Discount || d.Markup)
        recs.push_back(DocRecord::MakeDiscountMarkup(static_cast<uint32_t>(d.Discount), static_cast<uint32_t>(d.Markup)));
    // The texts of a document carry the KPK number that follows the document's own.
    for (const auto& t : d.Texts)
        recs.push_back(DocRecord::MakeTextRef(archive_.AppendText(TTextRecord{number + 1, t.Binding, t.Department, t.Text})));
    ByteString signedPart;
    for (const auto& r : recs) signedPart += r;
    uint32_t value = MacValue(number, signedPart);
    recs.push_back(DocRecord::MakeClosing(number, value));
    archive_.AppendDocRecords(recs);

    st_.Kpk = number;
    st_.LastMacValue = value;
    st_.LastDate = date;
    st_.LastDocTotal = total;
    st_.DayTotals[d.Type] += total;
    if (st_.DayFirstOp == 0xFFFFFFFF) st_.DayFirstOp = firstAddress;
    doc_.reset();

    if (text)
        return Answer(kOk, ReadOut::Row("ИТОГ", MoneyText(total)) + "\r\n" + ReadOut::KpkText(number, value));
    return Answer(kOk, ToBCD(number, 4) + ToBCD(value, 3));
}

TDeviceAnswer TEklzDevice::CloseDay(const ByteString& cmd) {
    TEmuDateTime date;
    uint8_t op = 0;
    if (uint8_t rc = ParseClosing(cmd, date, op)) return Answer(rc);
    if (!CanRegister() || doc_) return Answer(kErrState);
    if (!date.Valid() || date < st_.LastDate) return Answer(kErrDate);
    if (archive_.DayUsed() >= archive_.DayCapacity()) return Answer(kErrFull);

    TDayRecord day;
    day.DayNumber = st_.DayNumber;
    day.Operator = op;
    std::copy(std::begin(st_.DayTotals), std::end(st_.DayTotals), day.Totals);
    day.Date = date;
    day.FirstOpAddress = st_.DayFirstOp != 0xFFFFFFFF ? st_.DayFirstOp : archive_.NextDocAddress();
    day.MacNumber = st_.Kpk + 1;
    day.MacValue = MacValue(day.MacNumber, day.Encode().substr(0, 32));
    archive_.AppendDay(day);

    st_.Kpk = day.MacNumber;
    st_.LastMacValue = day.MacValue;
    st_.LastDate = date;
    st_.DayNumber = static_cast<uint16_t>(st_.DayNumber + 1);
    std::fill(std::begin(st_.DayTotals), std::end(st_.DayTotals), 0);
    st_.DayOpen = false;
    st_.DayFirstOp = 0xFFFFFFFF;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::StartReadOut(uint8_t code, const ByteString& cmd) {
    bool text = (code & 0x80) != 0;
    uint8_t base = code & 0x7F;
    TReadOut out;
    auto refuse = [&]() { return !st_.Activated || doc_.has_value(); };

    if (base == 0x20) {  // control tape of a day
        if (cmd.size() != 3) return Answer(kErrFormat);
        if (refuse()) return Answer(kErrState);
        out = ReadOut::ControlTape(archive_, static_cast<uint16_t>(FromBE(cmd, 1, 2)), text);
    } else if (base == 0x21) {  // document by KPK number
        auto number = cmd.size() == 5 ? FromBCD(cmd, 1, 4) : std::nullopt;
        if (!number) return Answer(kErrFormat);
        if (refuse()) return Answer(kErrState);
        for (const auto& d : archive_.Documents()) {
            if (d.MacNumber == *number) {
                out = ReadOut::Document(archive_, d, text);
                break;
            }
        }
    } else if (base == 0x22) {  // report
        if (cmd.size() < 2) return Answer(kErrFormat);
        TReportRequest rq;
        rq.Code = static_cast<uint8_t>(cmd[1]);
        if (rq.Code > 7) return Answer(kErrFormat);
        rq.ByDays = (rq.Code & 2) != 0;
        rq.OneDepartment = rq.Code < 4;
        size_t need = 2 + (rq.ByDays ? 4 : 6) + (rq.OneDepartment ? 1 : 0);
        if (cmd.size() != need) return Answer(kErrFormat);
        if (rq.ByDays) {
            rq.Day1 = static_cast<uint16_t>(FromBE(cmd, 2, 2));
            rq.Day2 = static_cast<uint16_t>(FromBE(cmd, 4, 2));
        } else {
            ByteString dates = cmd.substr(2, 3) + ByteString(2, '\0') + cmd.substr(5, 3) + ByteString(2, '\0');
            auto d1 = TEmuDateTime::FromBCD(dates, 0), d2 = TEmuDateTime::FromBCD(dates, 5);
            if (!d1 || !d2) return Answer(kErrFormat);
            if (!d1->Valid() || !d2->Valid()) return Answer(kErrDate);
            rq.Date1 = *d1;
            rq.Date2 = *d2;
        }
        if (rq.OneDepartment) rq.Department = static_cast<uint8_t>(cmd[need - 1]);
        if (refuse()) return Answer(kErrState);
        out = ReadOut::Report(archive_, rq, text);
    } else if (base == 0x23) {  // result of one day
        if (cmd.size() != 4) return Answer(kErrFormat);
        if (refuse()) return Answer(kErrState);
        auto number = static_cast<uint16_t>(FromBE(cmd, 2, 2));
        for (const auto& d : archive_.Days()) {
            if (d.DayNumber == number) {
                out = ReadOut::DayResult(d, text);
                break;
            }
        }
    } else {  // activation record
        if (cmd.size() != 1) return Answer(kErrFormat);
        if (refuse()) return Answer(kErrState);
        if (auto a = archive_.Activation()) out = ReadOut::Activation(*a, st_.Serial, text);
    }

    readOut_.reset();
    if (out.Empty()) return Answer(kErrNoData);
    out.Next = 1;
    ByteString first = out.Lines.front();
    readOut_ = std::move(out);
    return Answer(kOk, first);
}

TDeviceAnswer TEklzDevice::ReadOn() {
    if (!readOut_ || readOut_->Next >= readOut_->Lines.size()) {
        readOut_.reset();
        return Answer(kErrNoData);
    }
    return Answer(kOk, readOut_->Lines[readOut_->Next++]);
}

TDeviceAnswer TEklzDevice::DumpPage(const ByteString& cmd) {
    TDeviceAnswer a;
    if (cmd.size() != 3) {
        a = Answer(kErrFormat, ByteString(kPageSize, '\0'));
    } else {
        a = Answer(kOk, memory_.Page(static_cast<int>(FromBE(cmd, 1, 2))));
    }
    a.DumpPage = true;
    return a;
}

TDeviceAnswer TEklzDevice::InitArchive() {
    if (doc_ || (st_.ArchiveOpen && !programming_)) return Answer(kErrState);
    memory_.Erase();
    st_.Activated = st_.ArchiveOpen = st_.Failure = st_.DayOpen = false;
    st_.Kpk = st_.LastMacValue = 0;
    st_.LastDate = TEmuDateTime{};
    st_.LastDocTotal = 0;
    st_.DayNumber = 0;
    std::fill(std::begin(st_.DayTotals), std::end(st_.DayTotals), 0);
    st_.DayFirstOp = 0xFFFFFFFF;
    ResetVolatile();
    archive_.Scan();
    TDeviceAnswer a = Answer(kOk);
    a.BusyMs = initTimeMs_;
    return a;
}

TDeviceAnswer TEklzDevice::TestArchive(const ByteString& cmd) {
    if (cmd.size() != 2) return Answer(kErrFormat);
    bool good = archive_.Verify() && (!st_.Activated || archive_.Activation().has_value());
    if (!good) {
        st_.Failure = true;
        return Answer(kErrFailure);
    }
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::CloseArchive() {
    if (!st_.Activated || !st_.ArchiveOpen || doc_ || st_.DayOpen) return Answer(kErrState);
    st_.ArchiveOpen = false;
    readOut_.reset();
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::WriteSerial(const ByteString& cmd) {
    auto serial = cmd.size() == 33 ? FromBCD(cmd, 1, 5) : std::nullopt;
    if (!serial || *serial == 0) return Answer(kErrFormat);
    if (st_.Activated && !programming_) return Answer(kErrState);
    st_.Serial = *serial;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::InterfaceParams(const ByteString& cmd) {
    if (cmd.size() != 3 || BaudOfCode(static_cast<uint8_t>(cmd[1])) == 0) return Answer(kErrFormat);
    st_.BaudCode = static_cast<uint8_t>(cmd[1]);
    st_.ByteTimeout = static_cast<uint8_t>(cmd[2]);
    TDeviceAnswer a = Answer(kOk);
    a.NewBaud = BaudOfCode(st_.BaudCode);
    return a;
}

}  // namespace cronal::emu
