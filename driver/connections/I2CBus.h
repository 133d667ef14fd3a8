// The two lines of an I2C bus as a master sees them: set each line, read each line back. The
// bit-level master (TI2CDevice) runs over any implementation of it.
#pragma once

#include <memory>

namespace cronal {

class II2CBus {
public:
    virtual ~II2CBus() = default;

    virtual bool GetSCL() = 0;  // SCL reads high
    virtual bool GetSDA() = 0;  // SDA reads high
    virtual void SetSCL(bool value) = 0;
    virtual void SetSDA(bool value) = 0;
    virtual void SetLines(bool scl, bool sda) = 0;
};

using II2CBusPtr = std::shared_ptr<II2CBus>;

}  // namespace cronal
