/*
 * Builds the engine's connection list with a fresh object for each cable. The push order is the
 * index callers select by, so inserting or reordering entries here shifts every index after the
 * change.
 */
#include "driver/connections/Connections.h"

#include <memory>

#include "driver/connections/ConnectionFTI2C.h"
#include "driver/connections/ConnectionFTRS.h"
#include "driver/connections/ConnectionI2C.h"
#include "driver/connections/ConnectionRS.h"
#include "driver/connections/ConnectionRS_ISP.h"

namespace cronal {

std::vector<ICrConnectionPtr> CreateConnections() {
    std::vector<ICrConnectionPtr> connections;
    connections.push_back(std::make_shared<TConnectionRS>());
    connections.push_back(std::make_shared<TConnectionI2C>());
    connections.push_back(std::make_shared<TConnectionRS_ISP>());
    connections.push_back(std::make_shared<TConnectionFTRS>());
    connections.push_back(std::make_shared<TConnectionFTI2C>());
    return connections;
}

}  // namespace cronal
