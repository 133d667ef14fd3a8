/*
 * Runs the document generator on a worker thread. Start resets the flags and the status; the
 * worker then checks the EKLZ state, cancels any open document or report, and loops over receipts
 * and day closings until the set number of days is reached or a stop is seen. The stop and cancel
 * flags are atomics read by the worker, while the status record, start time and elapsed span are
 * guarded by lock_. However the run ends (finished, failed or stopped), OnDone is called through
 * the worker's Synchronize.
 */
#include "testprog/console/DocRunner.h"

#include "common/Errors.h"
#include "common/LogFile.h"
#include "testprog/PageLock.h"

namespace cronal::tst {

namespace {

const char kRunning[] = "Выполняется";

// Sets the page lock for as long as it lives.
struct TGeneratorFlag {
    // The flag is cleared in the destructor, so it is cleared even when Run leaves by an
    // exception.
    TGeneratorFlag() { GeneratorRunning = true; }
    ~TGeneratorFlag() { GeneratorRunning = false; }
};

}  // namespace

TDocRunner::TDocRunner() : engine_(std::random_device{}()) {
    // Gives values from 0 to n-1. RandomValue handles n <= 0 before calling this, because the
    // distribution needs n - 1 >= 0.
    Random = [this](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(engine_); };
}

TDocRunner::~TDocRunner() { Stop(); }

TDocRunnerStatus TDocRunner::GetStatus() const {
    std::lock_guard<std::mutex> g(lock_);
    return status_;
}

void TDocRunner::SetStatus(const TDocRunnerStatus& status) {
    std::lock_guard<std::mutex> g(lock_);
    status_ = status;
}

std::chrono::milliseconds TDocRunner::Elapsed() {
    std::lock_guard<std::mutex> g(lock_);
    // While the run is active the span is recomputed from start_; once running_ is cleared, the
    // last stored span is returned unchanged.
    if (running_)
        elapsed_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    return elapsed_;
}

void TDocRunner::Start(const TDocParams& params, ICrDevicePtr device) {
    // Any earlier worker is stopped and released before its parameters and flags are replaced.
    Stop();
    params_ = params;
    device_ = std::move(device);
    stop_ = false;
    cancelled_ = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        start_ = std::chrono::steady_clock::now();
        elapsed_ = std::chrono::milliseconds(0);
        status_ = TDocRunnerStatus{kRunning, 0, 0};
    }
    running_ = true;
    worker_ = std::make_unique<TNotifyThread>([this](TNotifyThread& thread) {
        Run();
        // This is called before running_ is cleared, so the stored span covers the whole run.
        Elapsed();  // the final span
        running_ = false;
        if (OnDone) {
            try {
                // An exception thrown by OnDone is logged and does not leave the worker.
                thread.Synchronize([&] { OnDone(*this); });
            } catch (const std::exception& e) {
                Logger().Error(e.what());
            }
        }
    });
    worker_->Start();
}

void TDocRunner::Stop() {
    stop_ = true;
    WaitFor();
}

void TDocRunner::Cancel() {
    // Does nothing when no run is active.
    if (!running_) return;
    cancelled_ = true;
    stop_ = true;
    if (device_) device_->CancelIO();
}

void TDocRunner::WaitFor() { worker_.reset(); }

void TDocRunner::CheckStop() {
    if (stop_) throw EAbort();
}

void TDocRunner::Run() {
    SetStatus(TDocRunnerStatus{kRunning, 0, 0});
    TGeneratorFlag flag;
    try {
        if (!device_) throw Exception("Устройство не задано");
        ICrDevice& device = *device_;
        TCrStatus1 status = device.GetStatus1();
        // The device's document date is used for every document and every day closed during this
        // run.
        params_.DateTime = status.DocDate;
        if (status.IsFailure) throw Exception("Авария ЭКЛЗ");
        if (!status.IsActivated) throw Exception("ЭКЛЗ не активизирована");
        if (!status.IsArcOpened) throw Exception("Архив ЭКЛЗ закрыт");
        // An open document and an open report are each cancelled, so the first receipt starts from
        // a closed state.
        if (status.IsDocOpened) device.CheckResult(device.CancelDocument());
        if (status.IsRepOpened) device.CheckResult(device.CancelDocument());

        int32_t daysClosed = 0;
        for (;;) {
            int32_t n = params_.RandomReceiptCount ? 1 + RandomValue(params_.ReceiptCount) : params_.ReceiptCount;
            // Example: ReceiptCount 0 without randomness still gives one receipt per day; with
            // randomness it gives 1 + RandomValue(0) = 1.
            if (n < 1) n = 1;
            for (int32_t i = 0; i < n; ++i) {
                CheckStop();
                MakeReceipt(device);
                TDocRunnerStatus s = GetStatus();
                ++s.ReceiptCount;
                SetStatus(s);
            }
            // Without day closing, the day count is never reached and the loop runs until it is
            // stopped.
            if (!params_.CloseDay) continue;
            device.CheckResult(device.CloseDay(TCrCloseParams{params_.DateTime, 1}));
            ++daysClosed;
            TDocRunnerStatus s = GetStatus();
            ++s.DayCount;
            SetStatus(s);
            // Unlimited: days are closed until the run is stopped (seen before the next receipt).
            if (!params_.UnlimitedDayCount && daysClosed >= params_.DayCount) break;
        }
        TDocRunnerStatus s = GetStatus();
        s.Text = "Выполнен";
        SetStatus(s);
    } catch (const EAbort& e) {
        TDocRunnerStatus s = GetStatus();
        // Cancel sets both flags, so it is checked first. An abort while stop_ is clear came from
        // some other source.
        if (cancelled_) {
            s.Text = "Операция отменена";
            SetStatus(s);
        } else if (!stop_) {
            // An exchange cut by someone else's cancel: the run failed, it was not stopped.
            s.Text = std::string("Ошибка: ") + e.what();
            SetStatus(s);
        }
        // Stopped between receipts (Stop, RequestStop): the status stays as it is.
    } catch (const std::exception& e) {
        TDocRunnerStatus s = GetStatus();
        s.Text = std::string("Ошибка: ") + e.what();
        SetStatus(s);
    }
}

void TDocRunner::MakeReceipt(ICrDevice& device) {
    int32_t positions = params_.RandomOperationCount ? 1 + RandomValue(params_.OperationCount) : params_.OperationCount;
    int32_t type = params_.RandomReceiptType ? RandomValue(4) : params_.ReceiptType;
    // Receipt types 0 to 3 map to operation codes 16 to 19.
    int32_t code = 16 + type;
    double lastAmount = 0;
    for (int32_t p = 0; p < positions; ++p) {
        TCrOperation op;
        op.Department = static_cast<uint8_t>(params_.RandomDepartment ? 1 + RandomValue(16) : params_.Department);
        op.Quantity = params_.RandomQuantity ? RandomValue(10000) : params_.Quantity;
        op.Amount = params_.RandomAmount ? RandomValue(10000) : params_.Amount;
        lastAmount = op.Amount;
        device.CheckResult(device.RegOperation(code, op));
        int32_t lines = params_.RandomTextLineCount ? 1 + RandomValue(params_.TextLineCount) : params_.TextLineCount;
        for (int32_t l = 0; l < lines; ++l)
            device.CheckResult(device.WriteText(TCrDepText{static_cast<uint8_t>(code), op.Department, "Operation text"}));
    }
    // A random discount or charge stays below the last position's amount.
    int32_t randomBound = static_cast<int32_t>(lastAmount);  // random 0..int(amount) - 1
    // Example: an amount of 1.23 gives a bound of 1, so a random discount is RandomValue(1) = 0; a
    // random amount of 5000 allows 0 to 4999. With no positions the bound is 0, and so is the
    // value.
    if (params_.Discount)
        device.CheckResult(device.Discount(params_.RandomDiscount ? RandomValue(randomBound) : params_.DiscountAmount));
    if (params_.Charge)
        device.CheckResult(device.Charge(params_.RandomCharge ? RandomValue(randomBound) : params_.ChargeAmount));
    TCrMac mac;
    device.CheckResult(device.CloseDocument(TCrCloseParams{params_.DateTime, 1}, mac));
}

}  // namespace cronal::tst
