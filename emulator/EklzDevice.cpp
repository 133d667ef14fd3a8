/*
 * Emulates the EKLZ device behind a command-per-answer interface. Execute takes one command,
 * applies any one-shot forced answer code, and hands it to Dispatch. Dispatch finds the command's
 * row in the static table and checks the failure state, programming mode and request size before
 * calling the row's handler. Handlers share the persistent state in st_ (KPK counter, last date,
 * day number and totals, activation and failure flags) and the volatile state (open document,
 * read-out, forced code), which power cycles and restores clear. A document is built in memory by
 * registrations, then written to the archive and signed with MacValue when it is closed; read-outs
 * are built from the archive, and their first line is answered at once, the rest by ReadOn.
 */
#include "emulator/EklzDevice.h"

#include <algorithm>

namespace cronal::emu {

namespace {

// A document holds at most this many distinct departments; registering a further new department
// answers an overflow and leaves the document unchanged.
constexpr size_t kMaxDepartmentsPerDocument = 16;
constexpr uint64_t kMaxRecordAmount = 0xFFFFFFFFull;   // 32-bit fields of the document records
constexpr uint64_t kMaxDayTotal = 999999999999ull;     // 12 BCD digits of the status answer

// Every answer starts with its one-byte result code, followed by the data bytes, if any.
TDeviceAnswer Answer(uint8_t code, const ByteString& data = {}) {
    TDeviceAnswer a;
    a.Data.push_back(static_cast<char>(code));
    a.Data += data;
    return a;
}

// Converts UTF-8 literals in this file to the CP866 bytes the host receives.
ByteString Text(const std::string& utf8) { return Utf8ToCp866(utf8); }

// The page defaults to 512 zero bytes, so a refused page command still answers a full page after
// its code.
TDeviceAnswer PageAnswer(uint8_t code, ByteString page = ByteString(kPageSize, '\0')) {
    TDeviceAnswer a = Answer(code, page);
    a.DumpPage = true;
    return a;
}

}  // namespace

// Codes 0 to 6 select the rates in ascending order; any other code gives 0, which InterfaceParams
// treats as a format error.
int BaudOfCode(int code) {
    static const int rates[7] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return code >= 0 && code < 7 ? rates[code] : 0;
}

// Reverse lookup of BaudOfCode; an unknown rate returns false and leaves the stored code
// unchanged.
bool TEklzDevice::SetBaudRate(int baud) {
    for (int code = 0; code < 7; ++code) {
        if (BaudOfCode(code) == baud) {
            st_.BaudCode = static_cast<uint8_t>(code);
            return true;
        }
    }
    return false;
}

// The sum of the line amounts, minus the discount, plus the markup. It can be negative, so the
// callers check both ends.
int64_t TEklzDevice::TOpenDocument::Total() const {
    int64_t total = 0;
    for (const auto& l : Lines) total += static_cast<int64_t>(l.Amount);
    return total - static_cast<int64_t>(Discount) + static_cast<int64_t>(Markup);
}

// The memory map depends on the version, so it is set before Scan, which uses its page ranges to
// find the write positions.
TEklzDevice::TEklzDevice(const TEklzConfig& config) : archive_(memory_), initTimeMs_(config.InitTimeMs) {
    st_.Serial = config.Serial;
    st_.CPSerial = config.CPSerial;
    st_.Version = Utf8ToCp866(config.Version);
    archive_.SetMap(TMemoryMap::ForVersion(st_.Version));
    archive_.Scan();
}

// Only a version change can change the memory map, so only then is the archive rescanned.
void TEklzDevice::SetIdentity(std::optional<uint64_t> serial, std::optional<std::string> versionUtf8) {
    if (serial) st_.Serial = *serial;
    if (versionUtf8) {
        st_.Version = Utf8ToCp866(*versionUtf8);
        archive_.SetMap(TMemoryMap::ForVersion(st_.Version));
        archive_.Scan();
    }
}

// Persistent state is taken as given; an open document, a read-out or a forced code never survive
// a restore.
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

// Rescans on every power-on, so write positions come from the memory rather than from anything
// kept across the power cycle.
void TEklzDevice::PowerOn(bool programmingMode) {
    powered_ = true;
    programming_ = programmingMode;
    ResetVolatile();
    archive_.Scan();
}

// Status bits: low two bits are the open document's type with 0x20 marking an open document, 0x04
// archive open, 0x08 activated, 0x10 read-out in progress, 0x40 day open, 0x80 failure. For
// example, an open document of type 3 during an open day on an activated, open archive gives
// 0x23|0x40|0x08|0x04 = 0x6F.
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
    // The serial enters as 8 big-endian bytes and the number as 4, so the same serial, number and
    // record always give the same value.
    for (char c : std::string("EKLZ-KPK")) mix(static_cast<uint8_t>(c));
    for (char c : ToBE(st_.Serial, 8)) mix(static_cast<uint8_t>(c));
    for (char c : ToBE(number, 4)) mix(static_cast<uint8_t>(c));
    for (char c : record) mix(static_cast<uint8_t>(c));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    // The value lies in 0..999999, so it fits the 3 BCD bytes that answers and KPK texts carry.
    return static_cast<uint32_t>(h % 1000000);
}

// An empty command has no code byte to dispatch on, so it is refused before any state is touched.
TDeviceAnswer TEklzDevice::Execute(const ByteString& command) {
    if (command.empty()) return Answer(kErrFormat);
    auto code = static_cast<uint8_t>(command[0]);
    // A forced code applies to exactly one command and is cleared before that command runs.
    if (pendingCode_ >= 0) {
        auto forced = static_cast<uint8_t>(pendingCode_);
        pendingCode_ = -1;
        // With any of the low seven bits set, the forced code replaces the whole answer; with only
        // 0x80, the command runs and 0x80 is ORed into its real result code.
        if (forced & 0x7F) {
            // The command is not carried out; the answer holds only the forced code.
            const TDeviceCommand* row = FindCommand(code);
            return row && row->PageAnswer ? PageAnswer(forced) : Answer(forced);
        }
        TDeviceAnswer a = Dispatch(code, command);
        a.Data[0] = static_cast<char>(static_cast<uint8_t>(a.Data[0]) | forced);
        return a;
    }
    TDeviceAnswer a = Dispatch(code, command);
    // The nearly-full warning only replaces a plain success, and never follows a forced code,
    // since that path has already returned.
    if (a.Data[0] == 0 && st_.Activated && archive_.NearlyFull()) a.Data[0] = static_cast<char>(kWarnNearlyFull);
    return a;
}

std::span<const TDeviceCommand> TEklzDevice::Commands() {
    using D = TEklzDevice;
    // InProg rows run during a failure only while the device is in programming mode.
    constexpr auto No = TInFailure::No, Yes = TInFailure::Yes, InProg = TInFailure::InProgramming;
    // code, request sizes, runs in failure, runs in programming mode, answers a page, handler
    static const TDeviceCommand kTable[] = {
        {0x01, 34, 73, No, false, false, &D::Activate},
        {0x81, 34, 73, No, false, false, &D::Activate},
        {0x02, 3, 3, Yes, true, false, &D::InterfaceParams},
        {0x03, 3, 3, Yes, true, true, &D::DumpPage},
        {0x04, 4, 43, No, false, false, &D::FreeText},
        {0x05, 1, 1, No, false, false, &D::ReadOn},
        {0x06, 1, 1, Yes, true, false, &D::CancelAll},
        {0x07, 2, 2, Yes, true, false, &D::Status},
        {0x08, 2, 2, No, true, false, &D::TestArchive},
        {0x09, 7, 7, No, false, false, &D::CloseDay},
        {0x0A, 1, 1, No, false, false, &D::CloseArchive},
        {0x10, 11, 11, No, false, false, &D::Register},
        {0x11, 11, 11, No, false, false, &D::Register},
        {0x12, 11, 11, No, false, false, &D::Register},
        {0x13, 11, 11, No, false, false, &D::Register},
        {0x14, 1, 1, Yes, true, false, &D::SerialNumber},
        {0x94, 1, 1, Yes, true, false, &D::SerialText},
        {0x16, 6, 6, No, false, false, &D::DiscountMarkup},
        {0x17, 6, 6, No, false, false, &D::DiscountMarkup},
        {0x18, 12, 12, No, false, false, &D::Storno},
        {0x19, 7, 7, No, false, false, &D::CloseDocument},
        {0x99, 7, 7, No, false, false, &D::CloseDocument},
        {0x20, 3, 3, No, false, false, &D::StartReadOut},
        {0xA0, 3, 3, No, false, false, &D::StartReadOut},
        {0x21, 5, 5, No, false, false, &D::StartReadOut},
        {0xA1, 5, 5, No, false, false, &D::StartReadOut},
        {0x22, 6, 9, No, false, false, &D::StartReadOut},
        {0xA2, 6, 9, No, false, false, &D::StartReadOut},
        {0x23, 4, 4, No, false, false, &D::StartReadOut},
        {0xA3, 4, 4, No, false, false, &D::StartReadOut},
        {0x24, 1, 1, No, false, false, &D::StartReadOut},
        {0xA4, 1, 1, No, false, false, &D::StartReadOut},
        {0x26, 1, 1, InProg, true, false, &D::InitArchive},
        {0x2A, 1, 1, Yes, true, false, &D::VersionText},
        {0x2B, 2, 2, Yes, true, false, &D::ForceCode},
        {0x37, 33, 33, No, true, false, &D::WriteSerial},
        {0x39, 1, 1, Yes, true, false, &D::CpSerial},
        {0x3A, 1, 1, Yes, true, false, &D::RikErrorCode},
        {0x3B, 1, 1, Yes, true, false, &D::RikClose},
        {0x3C, 1, 1, No, false, false, &D::LastKpk},
    };
    // Request sizes count the code byte; for example, activation takes 33 fixed bytes plus a 1 to
    // 40 byte name, hence 34 to 73.
    return kTable;
}

// Linear search over the table; an unknown code gives null, and Dispatch refuses it.
const TDeviceCommand* TEklzDevice::FindCommand(uint8_t code) {
    for (const auto& row : Commands())
        if (row.Code == code) return &row;
    return nullptr;
}

// Checks run in a fixed order: failure first, then programming mode, then size, so a malformed
// command in a failure answers the failure code, not a format error.
TDeviceAnswer TEklzDevice::Dispatch(uint8_t code, const ByteString& cmd) {
    const TDeviceCommand* row = FindCommand(code);
    auto refuse = [row](uint8_t rc) { return row && row->PageAnswer ? PageAnswer(rc) : Answer(rc); };
    bool inFailure = row && (row->InFailure == TInFailure::Yes ||
                             (row->InFailure == TInFailure::InProgramming && programming_));
    if (st_.Failure && !inFailure) return refuse(kErrFailure);
    // In programming mode, rows not marked for it, and unknown codes, get the state error as a
    // plain answer, even for page commands.
    if (programming_ && !(row && row->InProgramming)) return Answer(kErrState);
    if (!row || cmd.size() < row->MinSize || cmd.size() > row->MaxSize) return refuse(kErrFormat);
    return (this->*row->Handler)(code, cmd);
}

// Drops the open document and read-out without writing anything; archive and persistent state stay
// as they are.
TDeviceAnswer TEklzDevice::CancelAll(uint8_t, const ByteString&) {
    doc_.reset();
    readOut_.reset();
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::SerialNumber(uint8_t, const ByteString&) { return Answer(kOk, ToBCD(st_.Serial, 5)); }

TDeviceAnswer TEklzDevice::SerialText(uint8_t, const ByteString&) {
    std::string digits = std::to_string(st_.Serial);
    // Left-pads to ten digits: serial 12345 becomes "0000012345". Longer serials are left
    // unpadded.
    digits.insert(0, digits.size() < 10 ? 10 - digits.size() : 0, '0');
    return Answer(kOk, Text("№" + digits));
}

TDeviceAnswer TEklzDevice::VersionText(uint8_t, const ByteString&) { return Answer(kOk, st_.Version); }

TDeviceAnswer TEklzDevice::ForceCode(uint8_t, const ByteString& cmd) {
    // Only stored here; Execute applies it to the next command.
    pendingCode_ = static_cast<uint8_t>(cmd[1]);
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::CpSerial(uint8_t, const ByteString&) { return Answer(kOk, ToBE(st_.CPSerial, 4)); }

TDeviceAnswer TEklzDevice::RikErrorCode(uint8_t, const ByteString&) { return Answer(kOk, ByteString(1, '\0')); }

TDeviceAnswer TEklzDevice::RikClose(uint8_t, const ByteString&) { return Answer(kOk); }

TDeviceAnswer TEklzDevice::LastKpk(uint8_t, const ByteString&) {
    // A KPK number of 0 means nothing has been signed since the archive was initialised.
    if (st_.Kpk == 0) return Answer(kErrNoData);
    return Answer(kOk, ToBCD(st_.Kpk, 4) + ToBCD(st_.LastMacValue, 3));
}

TDeviceAnswer TEklzDevice::Status(uint8_t, const ByteString& cmd) {
    // Request 1: current total (the open document's total clamped at zero, else the last closed
    // one), last date, KPK number, serial, and the flags byte.
    if (cmd[1] == 1) {
        uint64_t total = doc_ ? static_cast<uint64_t>(std::max<int64_t>(0, doc_->Total())) : st_.LastDocTotal;
        return Answer(kOk, ToBCD(total, 5) + st_.LastDate.ToBCD() + ToBCD(st_.Kpk, 4) + ToBCD(st_.Serial, 5) +
                               ByteString(1, static_cast<char>(Flags())));
    }
    // Request 2: day number as 2 big-endian bytes, then the four day totals, each as 6 BCD bytes,
    // indexed by document type.
    if (cmd[1] == 2) {
        ByteString data = ToBE(st_.DayNumber, 2);
        for (uint64_t t : st_.DayTotals) data += ToBCD(t, 6);
        return Answer(kOk, data);
    }
    return Answer(kErrFormat);
}

// Layout: date at bytes 1-5, ECR serial as 12 ASCII digits at 6-17, tax and registration numbers
// as 6 BCD bytes at 18 and 24, day number big-endian at 30-31, name length at 32, and the name
// after it.
TDeviceAnswer TEklzDevice::Activate(uint8_t code, const ByteString& cmd) {
    bool text = (code & 0x80) != 0;
    auto tl = static_cast<uint8_t>(cmd[32]);
    // The size must match the stated name length exactly: a 10-byte name needs a 43-byte command.
    if (tl < 1 || tl > 40 || cmd.size() != 33u + tl) return Answer(kErrFormat);
    auto date = TEmuDateTime::FromBCD(cmd, 1);
    auto tax = FromBCD(cmd, 18, 6);
    auto reg = FromBCD(cmd, 24, 6);
    ByteString serial = cmd.substr(6, 12);
    bool digits = std::all_of(serial.begin(), serial.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!date || !tax || !reg || !digits) return Answer(kErrFormat);
    // Format is checked before state, so a malformed request answers a format error even on an
    // activated device.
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
    // Only the first 72 of the 80 encoded bytes are signed.
    rec.MacValue = MacValue(rec.MacNumber, rec.Encode().substr(0, 72));
    archive_.WriteActivation(rec);
    // Rescans so positions and index reflect the freshly written activation record.
    archive_.Scan();

    st_.Activated = true;
    st_.ArchiveOpen = true;
    st_.Kpk = rec.MacNumber;
    st_.LastMacValue = rec.MacValue;
    st_.LastDate = rec.Date;
    st_.LastDocTotal = 0;
    // The command gives the last closed day, so the next day to close is one more: day 0 in the
    // request makes the first day number 1.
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

// Block layout: department byte, then quantity in 4 BCD bytes and amount in 5 BCD bytes.
bool TEklzDevice::ParseBlock(const ByteString& cmd, size_t pos, TOpenLine& line) const {
    auto qty = FromBCD(cmd, pos + 1, 4);
    auto amount = FromBCD(cmd, pos + 5, 5);
    if (!qty || !amount) return false;
    line.Department = static_cast<uint8_t>(cmd[pos]);
    line.Quantity = *qty;
    line.Amount = *amount;
    return true;
}

TDeviceAnswer TEklzDevice::Register(uint8_t code, const ByteString& cmd) {
    TOpenLine op;
    if (!ParseBlock(cmd, 1, op)) return Answer(kErrFormat);
    // Codes 0x10 to 0x13 give types 0 to 3, the index into the day totals.
    auto type = static_cast<uint8_t>(code - 0x10);
    // A document takes only registrations of its own type; a different type answers a state error
    // until it is closed or cancelled.
    if (!CanRegister() || (doc_ && doc_->Type != type)) return Answer(kErrState);

    // Changes are made on a copy and stored only on success, so any refusal leaves the open
    // document as it was.
    TOpenDocument next = doc_ ? *doc_ : TOpenDocument{type, {}, 0, 0, {}};
    auto it = std::find_if(next.Lines.begin(), next.Lines.end(),
                           [&](const TOpenLine& l) { return l.Department == op.Department; });
    // Registrations to a department already in the document are merged into its line instead of
    // adding a new one.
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
    // The first registration opens the day.
    st_.DayOpen = true;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::Storno(uint8_t, const ByteString& cmd) {
    TOpenLine op;
    if (!ParseBlock(cmd, 2, op)) return Answer(kErrFormat);
    auto opCode = static_cast<uint8_t>(cmd[1]);
    // Byte 1 names the registration being reversed, and it must match the open document's type.
    if (opCode < 0x10 || opCode > 0x13) return Answer(kErrFormat);
    if (!CanRegister() || !doc_ || doc_->Type != opCode - 0x10) return Answer(kErrState);

    TOpenDocument next = *doc_;
    auto it = std::find_if(next.Lines.begin(), next.Lines.end(),
                           [&](const TOpenLine& l) { return l.Department == op.Department; });
    // A storno may not exceed what its department holds: with 500 kopecks and quantity 2
    // registered, storno of 600 is refused.
    if (it == next.Lines.end() || it->Amount < op.Amount || it->Quantity < op.Quantity)
        return Answer(kErrOverflow);
    it->Amount -= op.Amount;
    it->Quantity -= op.Quantity;
    // A line reduced to zero amount and quantity is removed, which frees its department slot.
    if (it->Amount == 0 && it->Quantity == 0) next.Lines.erase(it);
    if (next.Total() < 0) return Answer(kErrOverflow);
    doc_ = next;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::DiscountMarkup(uint8_t code, const ByteString& cmd) {
    // Code 0x16 adds to the discount, code 0x17 to the markup; repeated commands accumulate.
    bool markup = code == 0x17;
    auto amount = FromBCD(cmd, 1, 5);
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

TDeviceAnswer TEklzDevice::FreeText(uint8_t, const ByteString& cmd) {
    // A free text belongs to the document it is printed in: there must be one.
    if (!CanRegister() || !doc_) return Answer(kErrState);
    // The text is kept with the document and reaches the archive only when the document is closed.
    TOpenText t{static_cast<uint8_t>(cmd[1]), static_cast<uint8_t>(cmd[2]), cmd.substr(3)};
    // Shorter texts are padded with spaces to 40 bytes; the command size limits them to 40 anyway.
    t.Text.resize(40, ' ');
    doc_->Texts.push_back(t);
    return Answer(kOk);
}

// Reads the 5-byte date at byte 1 and the operator at byte 6; returns kOk, which callers test as
// zero, or the error code.
uint8_t TEklzDevice::ParseClosing(const ByteString& cmd, TEmuDateTime& date, uint8_t& op) const {
    auto d = TEmuDateTime::FromBCD(cmd, 1);
    if (!d) return kErrFormat;
    date = *d;
    op = static_cast<uint8_t>(cmd[6]);
    return kOk;
}

TDeviceAnswer TEklzDevice::CloseDocument(uint8_t code, const ByteString& cmd) {
    bool text = (code & 0x80) != 0;
    TEmuDateTime date;
    uint8_t op = 0;
    if (uint8_t rc = ParseClosing(cmd, date, op)) return Answer(rc);
    if (!CanRegister() || !doc_) return Answer(kErrState);
    if (!date.Valid() || date < st_.LastDate) return Answer(kErrDate);

    const TOpenDocument& d = *doc_;
    auto total = static_cast<uint64_t>(d.Total());
    // The day total of each type is limited to the 12 BCD digits the status answer gives it.
    if (st_.DayTotals[d.Type] + total > kMaxDayTotal) return Answer(kErrOverflow);
    // Header and closing records, one per line, one for discount and markup together, and one
    // reference per text: 3 lines, a discount and 1 text make 7 records.
    size_t records = 2 + d.Lines.size() + ((d.Discount || d.Markup) ? 1 : 0) + d.Texts.size();
    // All room is checked before anything is written, so a full archive never holds part of a
    // document.
    if (archive_.DocUsed() + records > archive_.DocCapacity() ||
        archive_.TextUsed() + d.Texts.size() > archive_.TextCapacity())
        return Answer(kErrFull);

    uint32_t number = st_.Kpk + 1;
    uint32_t firstAddress = archive_.NextDocAddress();
    std::vector<ByteString> recs;
    recs.push_back(DocRecord::MakeHeader(date, op, d.Type, st_.DayNumber, static_cast<uint32_t>(total)));
    for (const auto& line : d.Lines) {
        // Each line record carries its own memory address; the header sits at index 0, so the
        // first line lies 16 bytes after the document's start.
        uint32_t address = firstAddress + static_cast<uint32_t>(recs.size()) * kDocRecordSize;
        recs.push_back(DocRecord::MakeLine(line.Department, static_cast<uint32_t>(line.Amount),
                                           static_cast<uint32_t>(line.Quantity), address));
    }
    if (d.Discount || d.Markup)
        recs.push_back(DocRecord::MakeDiscountMarkup(static_cast<uint32_t>(d.Discount), static_cast<uint32_t>(d.Markup)));
    // The texts of a document carry the KPK number that follows the document's own.
    for (const auto& t : d.Texts)
        recs.push_back(DocRecord::MakeTextRef(archive_.AppendText(TTextRecord{number + 1, t.Binding, t.Department, t.Text})));
    // The signature covers every record except the closing one, which then carries the number and
    // the value.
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
    // Only the first document of the day sets its start address; the all-ones value means none
    // yet.
    if (st_.DayFirstOp == 0xFFFFFFFF) st_.DayFirstOp = firstAddress;
    doc_.reset();

    if (text)
        return Answer(kOk, ReadOut::Row("ИТОГ", MoneyText(total)) + "\r\n" + ReadOut::KpkText(number, value));
    return Answer(kOk, ToBCD(number, 4) + ToBCD(value, 3));
}

TDeviceAnswer TEklzDevice::CloseDay(uint8_t, const ByteString& cmd) {
    TEmuDateTime date;
    uint8_t op = 0;
    if (uint8_t rc = ParseClosing(cmd, date, op)) return Answer(rc);
    // A day cannot close with a document open.
    if (!CanRegister() || doc_) return Answer(kErrState);
    if (!date.Valid() || date < st_.LastDate) return Answer(kErrDate);
    if (archive_.DayUsed() >= archive_.DayCapacity()) return Answer(kErrFull);

    TDayRecord day;
    day.DayNumber = st_.DayNumber;
    day.Operator = op;
    std::copy(std::begin(st_.DayTotals), std::end(st_.DayTotals), day.Totals);
    day.Date = date;
    // A day without documents points at where the next document will be written.
    day.FirstOpAddress = st_.DayFirstOp != 0xFFFFFFFF ? st_.DayFirstOp : archive_.NextDocAddress();
    day.MacNumber = st_.Kpk + 1;
    // Only the first 32 of the 41 encoded bytes are signed.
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
    // Bit 0x80 asks for the read-out as text rather than in binary form.
    bool text = (code & 0x80) != 0;
    uint8_t base = code & 0x7F;
    TReadOut out;
    auto refuse = [&]() { return !st_.Activated || doc_.has_value(); };

    if (base == 0x20) {  // control tape of a day
        if (refuse()) return Answer(kErrState);
        // The day number is a big-endian value at bytes 1-2.
        out = ReadOut::ControlTape(archive_, static_cast<uint16_t>(FromBE(cmd, 1, 2)), text);
    } else if (base == 0x21) {  // document by KPK number
        auto number = FromBCD(cmd, 1, 4);
        if (!number) return Answer(kErrFormat);
        if (refuse()) return Answer(kErrState);
        // A number not found leaves the read-out empty, which answers no data.
        for (const auto& d : archive_.Documents()) {
            if (d.MacNumber == *number) {
                out = ReadOut::Document(archive_, d, text);
                break;
            }
        }
    } else if (base == 0x22) {  // report
        TReportRequest rq;
        rq.Code = static_cast<uint8_t>(cmd[1]);
        if (rq.Code > 7) return Answer(kErrFormat);
        // Bit 1 of the report code selects day numbers over dates, and codes 0 to 3 restrict it to
        // one department.
        rq.ByDays = (rq.Code & 2) != 0;
        rq.OneDepartment = rq.Code < 4;
        // Code 2, for example, needs 2 + 4 + 1 = 7 bytes; code 4 needs 2 + 6 = 8.
        size_t need = 2 + (rq.ByDays ? 4 : 6) + (rq.OneDepartment ? 1 : 0);
        if (cmd.size() != need) return Answer(kErrFormat);
        if (rq.ByDays) {
            rq.Day1 = static_cast<uint16_t>(FromBE(cmd, 2, 2));
            rq.Day2 = static_cast<uint16_t>(FromBE(cmd, 4, 2));
        } else {
            // Each 3-byte date is padded with two zero bytes to the 5-byte layout FromBCD reads,
            // so both parse with a zero time.
            ByteString dates = cmd.substr(2, 3) + ByteString(2, '\0') + cmd.substr(5, 3) + ByteString(2, '\0');
            auto d1 = TEmuDateTime::FromBCD(dates, 0), d2 = TEmuDateTime::FromBCD(dates, 5);
            if (!d1 || !d2) return Answer(kErrFormat);
            if (!d1->Valid() || !d2->Valid()) return Answer(kErrDate);
            rq.Date1 = *d1;
            rq.Date2 = *d2;
        }
        if (rq.OneDepartment) rq.Department = static_cast<uint8_t>(cmd[need - 1]);
        // Format and date errors are reported before the state check.
        if (refuse()) return Answer(kErrState);
        out = ReadOut::Report(archive_, rq, text);
    } else if (base == 0x23) {  // result of one day
        if (refuse()) return Answer(kErrState);
        // Byte 1 is not read; the day number is big-endian at bytes 2-3.
        auto number = static_cast<uint16_t>(FromBE(cmd, 2, 2));
        for (const auto& d : archive_.Days()) {
            if (d.DayNumber == number) {
                out = ReadOut::DayResult(d, text);
                break;
            }
        }
    } else {  // activation record
        if (refuse()) return Answer(kErrState);
        if (auto a = archive_.Activation()) out = ReadOut::Activation(*a, st_.Serial, text);
    }

    // A new request always drops the previous read-out, even when it finds nothing.
    readOut_.reset();
    if (out.Empty()) return Answer(kErrNoData);
    // The first line is answered here, so ReadOn continues from the second.
    out.Next = 1;
    ByteString first = out.Lines.front();
    readOut_ = std::move(out);
    return Answer(kOk, first);
}

TDeviceAnswer TEklzDevice::ReadOn(uint8_t, const ByteString&) {
    // After the last line, the read-out is dropped, so its status flag clears and further reads
    // answer no data.
    if (!readOut_ || readOut_->Next >= readOut_->Lines.size()) {
        readOut_.reset();
        return Answer(kErrNoData);
    }
    return Answer(kOk, readOut_->Lines[readOut_->Next++]);
}

TDeviceAnswer TEklzDevice::DumpPage(uint8_t, const ByteString& cmd) {
    // A 2-byte page number covers exactly the 65536 pages, so any value names a page.
    return PageAnswer(kOk, memory_.Page(static_cast<int>(FromBE(cmd, 1, 2))));
}

TDeviceAnswer TEklzDevice::InitArchive(uint8_t, const ByteString&) {
    // With an open archive, initialisation runs only in programming mode.
    if (doc_ || (st_.ArchiveOpen && !programming_)) return Answer(kErrState);
    // Serial, CP serial, version and interface settings survive; everything tied to the archive
    // contents is reset.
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
    // Tells the caller how long the device stays busy after initialising.
    a.BusyMs = initTimeMs_;
    return a;
}

TDeviceAnswer TEklzDevice::TestArchive(uint8_t, const ByteString&) {
    // An activated device must also have a readable activation record.
    bool good = archive_.Verify() && (!st_.Activated || archive_.Activation().has_value());
    if (!good) {
        // The failure flag is persistent, so afterwards only commands allowed in a failure run
        // until the archive is initialised.
        st_.Failure = true;
        return Answer(kErrFailure);
    }
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::CloseArchive(uint8_t, const ByteString&) {
    // Closing needs an activated, open archive with no document open and the day closed.
    if (!st_.Activated || !st_.ArchiveOpen || doc_ || st_.DayOpen) return Answer(kErrState);
    st_.ArchiveOpen = false;
    readOut_.reset();
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::WriteSerial(uint8_t, const ByteString& cmd) {
    auto serial = FromBCD(cmd, 1, 5);
    if (!serial || *serial == 0) return Answer(kErrFormat);
    // After activation, the serial can be changed only in programming mode.
    if (st_.Activated && !programming_) return Answer(kErrState);
    st_.Serial = *serial;
    return Answer(kOk);
}

TDeviceAnswer TEklzDevice::InterfaceParams(uint8_t, const ByteString& cmd) {
    if (BaudOfCode(static_cast<uint8_t>(cmd[1])) == 0) return Answer(kErrFormat);
    st_.BaudCode = static_cast<uint8_t>(cmd[1]);
    st_.ByteTimeout = static_cast<uint8_t>(cmd[2]);
    TDeviceAnswer a = Answer(kOk);
    // Reports the new rate to the caller alongside the answer.
    a.NewBaud = BaudOfCode(st_.BaudCode);
    return a;
}

}  // namespace cronal::emu
