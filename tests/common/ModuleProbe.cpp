// Linked into a shared library by the tests: reports what the module helpers see from inside it.
#include <string>

#include "common/ModuleInfo.h"

extern "C" __attribute__((visibility("default"))) void CronalProbeModule(std::string* name, std::string* dir) {
    *name = cronal::ModuleName();
    *dir = cronal::ModuleDir();
}
