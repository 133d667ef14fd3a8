// The I2C lines on an FTDI adapter's CBUS pins in CBUS bit-bang mode: CBUS0 is SCL, CBUS1 is
// SDA. Every line change sets the output configuration (all four pins outputs); reading a line
// turns that pin into an input first. A configuration is set only when it changes, so reading a
// line over and over costs one adapter call per read.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/connections/FTDevice.h"
#include "driver/connections/I2CBus.h"

namespace cronal {

class TFTI2CBus : public II2CBus {
public:
    // SetBitMode masks: the high nibble makes a pin an output, the low nibble holds the levels.
    static constexpr uint8_t OutputConfig = 0xF0;
    static constexpr uint8_t SCLSensingConfig = 0xE0;
    static constexpr uint8_t SDASensingConfig = 0xD0;

    explicit TFTI2CBus(TFTDevicePtr device);

    bool GetSCL() override;
    bool GetSDA() override;
    void SetSCL(bool value) override;
    void SetSDA(bool value) override;
    void SetLines(bool scl, bool sda) override;

private:
    uint8_t Levels() const { return (scl_ ? 1 : 0) | (sda_ ? 2 : 0); }
    void SetConfig(uint8_t config);

    bool scl_ = false;
    bool sda_ = false;
    std::optional<uint8_t> config_;  // the configuration last set
    TFTDevicePtr device_;
};

}  // namespace cronal
