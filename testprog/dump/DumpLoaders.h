// Reading dumps from the device page by page, with progress, speed, error count and cancel through the
// operation status; and the operation that runs such a reading on the operation thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "testprog/CrDevice.h"
#include "testprog/OperationInterface.h"
#include "testprog/OperationStatus.h"
#include "testprog/dump/CustomDump.h"
#include "testprog/dump/DumpManager.h"
#include "testprog/dump/PartialDump.h"

namespace cronal::tst {

// The part of the device client a dump reading needs.
class IDumpDevice {
public:
    virtual ~IDumpDevice() = default;
    virtual int32_t ResetStatistics() = 0;
    virtual int32_t MinDumpPage() = 0;
    virtual int32_t MaxDumpPage() = 0;
    virtual int32_t PageSize() = 0;
    virtual int32_t ReadDump(int32_t page, ByteString& data) = 0;
    virtual void CheckResult(int32_t code) = 0;
    virtual ByteString GetDumpData(int32_t page) = 0;  // raising
    virtual int32_t ReadVersion(std::string& text) = 0;
    virtual int32_t ReadStatus1(TCrStatus1& status) = 0;
    virtual int32_t StatisticsCommandsFailed() = 0;
    virtual std::string GetSerial() = 0;  // raising
    // How many times a page whose answer was damaged or lost is asked for again (the driver's own).
    virtual int32_t RetryCount() = 0;
};

// IDumpDevice over the test program's device client.
class TCrDumpDevice : public IDumpDevice {
public:
    explicit TCrDumpDevice(ICrDevicePtr device) : device_(std::move(device)) {}
    int32_t ResetStatistics() override { return device_->ResetStatistics(); }
    int32_t MinDumpPage() override { return device_->MinDumpPage(); }
    int32_t MaxDumpPage() override { return device_->MaxDumpPage(); }
    int32_t PageSize() override { return device_->PageSize(); }
    int32_t ReadDump(int32_t page, ByteString& data) override { return device_->ReadDump(page, data); }
    void CheckResult(int32_t code) override { device_->CheckResult(code); }
    ByteString GetDumpData(int32_t page) override { return device_->GetDumpData(page); }
    int32_t ReadVersion(std::string& text) override { return device_->ReadVersion(text); }
    int32_t ReadStatus1(TCrStatus1& status) override { return device_->ReadStatus1(status); }
    int32_t StatisticsCommandsFailed() override { return device_->StatisticsCommandsFailed(); }
    std::string GetSerial() override { return device_->GetSerial(); }
    int32_t RetryCount() override { return device_->RetryCount(); }

private:
    ICrDevicePtr device_;
};

// Page ranges (inclusive) of a data dump's areas.
struct TDumpMemoryMap {
    char Name;
    int32_t ActivationPage;
    int32_t DayFirst, DayLast;
    int32_t DocFirst, DocLast;
    int32_t TextFirst, TextLast;
    static TDumpMemoryMap A();
    static TDumpMemoryMap B();
    // Map A when characters 3-4, 6-7 and 9-10 of the version text read 09.05.07 or older, else B.
    static TDumpMemoryMap ForVersion(const std::string& versionText);
};

// Reads the pages of a dump for the loaders. A page whose answer came damaged, noisy or lost (the
// driver gave up on it) is asked for again, up to the driver's RetryCount times: reading a page
// changes nothing in the device. Every failed attempt shows in the status's error counter, and a
// cancel is seen between attempts. With a page store, a page found there is taken from it instead
// of being read, and every page read goes into it.
class TPageReader {
public:
    TPageReader(IDumpDevice& device, TOperationStatus& status, TDumpPages* store = nullptr);
    // The page's bytes; raises through CheckResult when its last attempt failed.
    ByteString Read(int32_t page);
    // The last page came from the store, not from the device.
    bool FromStore() const { return fromStore_; }
    // Error counter := the driver's failed commands, plus the failed attempts it does not count (those
    // that ended without a decoded answer: no link, no STX).
    void ShowErrors();
    // A failed result that another attempt may cure: no link, no STX, a damaged or short answer.
    static bool Repeatable(int32_t code);
    // A failed result that the driver counts in StatisticsCommandsFailed.
    static bool CountedByDriver(int32_t code);

private:
    IDumpDevice& device_;
    TOperationStatus& status_;
    TDumpPages* store_;
    int32_t repeats_;
    uint32_t uncounted_ = 0;
    bool fromStore_ = false;
};

// Raises "Неверный диапазон страниц: A-B (страницы ЭКЛЗ: 0-65535)" unless pages first to last lie
// within the device's memory (an empty range, last below first, always does).
void CheckPageRange(IDumpDevice& device, int32_t first, int32_t last);

class TFullDumpLoader {
public:
    TFullDumpLoader(IDumpDevice& device, TOperationStatus& status, TDumpPages* store = nullptr)
        : device_(device), status_(status), store_(store) {}
    std::unique_ptr<TFullDump> Load();

private:
    IDumpDevice& device_;
    TOperationStatus& status_;
    TDumpPages* store_;
};

class TFragmentDumpLoader {
public:
    TFragmentDumpLoader(IDumpDevice& device, TOperationStatus& status, int32_t page1, int32_t page2,
                        TDumpPages* store = nullptr)
        : device_(device), status_(status), page1_(page1), page2_(page2), store_(store) {}
    // Pages outside the device's memory are refused before anything is read.
    std::unique_ptr<TFragmentDump> Load();

private:
    IDumpDevice& device_;
    TOperationStatus& status_;
    int32_t page1_, page2_;
    TDumpPages* store_;
};

class TKorDumpLoader {
public:
    // companyName: the service centre's name (UTF-8) for the header.
    TKorDumpLoader(IDumpDevice& device, TOperationStatus& status, std::string companyName,
                   TDumpPages* store = nullptr)
        : device_(device), status_(status), companyName_(std::move(companyName)), store_(store) {}
    std::unique_ptr<TKorDump> Load();

private:
    // The pages of an area that the device has (none past its last page).
    int32_t AreaPages(int32_t first, int32_t last);
    // The pages of the area up to the first erased one; the progress steps once per page of the area.
    ByteString ReadArea(TPageReader& reader, int32_t first, int32_t last);
    TKorDumpHeader MakeHeader(const ByteString& activationArea);

    IDumpDevice& device_;
    TOperationStatus& status_;
    std::string companyName_;
    TDumpPages* store_;
};

// Reads a dump of the given kind (ResetStatistics first); "Неверный тип дампа" for an unknown kind.
// With a page store, pages found there are not read again, and every page read goes into it.
std::unique_ptr<TCustomDump> ReadDump(const TDumpReadParams& params, IDumpDevice& device,
                                      TOperationStatus& status, const std::string& companyName,
                                      TDumpPages* store = nullptr);

// A dump source: what a page offers for saving after a reading.
class IDumpLoader {
public:
    virtual ~IDumpLoader() = default;
    virtual bool HasDump() = 0;
    virtual TCustomDump& GetDump() = 0;  // "Дамп недоступен" when there is none
    virtual std::string GetFileName() = 0;
};

// Reads one dump on the operation thread. With no device given it uses the process-wide client.
// The EKLZ serial number is read first, so that the pages of a reading that does not end can be
// kept with the device they came from, and a later reading can go on from them.
class TLoadDumpOperation : public IOperation, public IDumpLoader {
public:
    explicit TLoadDumpOperation(const TDumpReadParams& params, std::shared_ptr<IDumpDevice> device = nullptr,
                                TOperationStatus* status = nullptr);
    void Execute() override;
    void Cancel() override;
    bool HasDump() override;
    TCustomDump& GetDump() override;
    std::string GetFileName() override;
    // Hands the dump over to the caller (nothing when there is none).
    std::unique_ptr<TCustomDump> TakeDump();

    // The pages of an earlier reading of the same full or fragment dump that did not end: the next
    // Execute takes them instead of reading them again, and reads the rest. That Execute fails,
    // reading no page, when they belong to a data dump, to another kind or page range, or to another
    // device (the serial numbers differ or are not known).
    void SetResume(TPartialDump partial);
    // After a reading that failed or was cancelled: the pages read, with those given to SetResume;
    // nothing when the reading did not get to its pages or ended with a dump.
    std::unique_ptr<TPartialDump> TakePartial();

private:
    TDumpReadParams params_;
    std::shared_ptr<IDumpDevice> device_;
    TOperationStatus& status_;
    std::mutex lock_;
    std::unique_ptr<TCustomDump> dump_;
    std::string fileName_;
    std::unique_ptr<TPartialDump> resume_;
    std::unique_ptr<TPartialDump> partial_;
};

}  // namespace cronal::tst
