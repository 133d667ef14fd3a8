/*
 * Drives SCL and SDA as CBUS bit-bang pins. Each set stores the level and rewrites the all-output
 * configuration. Each read first turns just that pin into an input, if it is not one already, and
 * then reads its state back.
 */
#include "driver/connections/FTI2CBus.h"

namespace cronal {

TFTI2CBus::TFTI2CBus(TFTDevicePtr device) : device_(std::move(device)) {}

void TFTI2CBus::SetConfig(uint8_t config) {
    // The configuration's low nibble is zero, so adding the levels fills it: OutputConfig 0xF0
    // with SCL high and SDA low gives 0xF1.
    device_->SetBitMode(static_cast<uint8_t>(config + Levels()), d2xx::FT_BITMODE_CBUS_BITBANG);
    config_ = config;
}

void TFTI2CBus::SetSCL(bool value) {
    scl_ = value;
    SetConfig(OutputConfig);
}

void TFTI2CBus::SetSDA(bool value) {
    sda_ = value;
    SetConfig(OutputConfig);
}

void TFTI2CBus::SetLines(bool scl, bool sda) {
    scl_ = scl;
    sda_ = sda;
    SetConfig(OutputConfig);
}

bool TFTI2CBus::GetSCL() {
    if (config_ != SCLSensingConfig) SetConfig(SCLSensingConfig);
    return (device_->GetBitMode() & 0x01) != 0;
}

bool TFTI2CBus::GetSDA() {
    if (config_ != SDASensingConfig) SetConfig(SDASensingConfig);
    return (device_->GetBitMode() & 0x02) != 0;
}

}  // namespace cronal
