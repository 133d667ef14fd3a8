// The engine's five connections, in the fixed order of ConnectionIndex:
// 0 "Кабель RS232", 1 "Кабель LPT, I2C", 2 "Кабель RS232, ISP", 3 "Кабель FTDI RS232",
// 4 "Кабель FTDI I2C".
#pragma once

#include <vector>

#include "driver/protocol/CrConnection.h"

namespace cronal {

std::vector<ICrConnectionPtr> CreateConnections();

}  // namespace cronal
