// The scripted driver object of the client tests, extended with what the console's jobs read: the
// raw frames of the last exchange, the control-tape and document requests, the serial-number
// request of the link test, the amounts of discounts and charges, and a cancel that makes the
// next exchange end with -2. The tests reach it through the real device client (TCrDevice).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testprog/CrDevice.h"
#include "tests/testprog/FakeCronal.h"

namespace consoletest {

class TConsoleFake : public tsttest::TFakeCronal {
public:
    std::string txData, rxData;      // the raw frames the driver reports
    std::vector<int32_t> journalDays;
    std::vector<double> discounts, charges;
    int32_t retryCount = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<int> sendCount{0};
    std::recursive_mutex lock;  // the driver object serialises its calls

    int32_t SendCommand(const std::string& hex) override {
        std::lock_guard<std::recursive_mutex> g(lock);
        ++sendCount;
        if (cancelled.exchange(false)) {
            Note("SendCommand");
            resultCode = -2;
            resultDescription = "Операция отменена";
            return -2;
        }
        return TFakeCronal::SendCommand(hex);
    }
    int32_t CancelIO() override {
        cancelled = true;
        return 0;
    }
    int32_t ConnectionReset() override {
        std::lock_guard<std::recursive_mutex> g(lock);
        return TFakeCronal::ConnectionReset();
    }
    int32_t ReadAnswer() override { return Result("ReadAnswer"); }
    int32_t ReadJournalTxt(int32_t day) override {
        journalDays.push_back(day);
        int32_t code = Result("ReadJournalTxt");
        if (code == 0) fragmentText = "Смена " + std::to_string(day);
        return code;
    }
    int32_t ReadSerialTxt() override { return Result("ReadSerialTxt"); }
    int32_t Discount(double amount) override {
        discounts.push_back(amount);
        return Result("Discount");
    }
    int32_t Charge(double amount) override {
        charges.push_back(amount);
        return Result("Charge");
    }
    int32_t get_StatisticsRetryCount() override { return retryCount; }
    std::string get_TxData() override { return txData; }
    std::string get_RxData() override { return rxData; }
};

// A device client over a fake that the test owns.
inline std::shared_ptr<cronal::tst::TCrDevice> ClientOf(TConsoleFake& fake) {
    return std::make_shared<cronal::tst::TCrDevice>([&fake] {
        fake.AddRef();
        return cronal::TRef<cronal::ICronal_1_0>(&fake);
    });
}

}  // namespace consoletest
