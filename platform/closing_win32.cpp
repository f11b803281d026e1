// Closing on Windows: each handle at once; CloseHandle has no batch.
#include "platform/closing.h"

#include <windows.h>

namespace ordil::platform {

ClosingInBatches::ClosingInBatches() = default;
ClosingInBatches::~ClosingInBatches() = default;

void closeSoon(intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

size_t heldToCloseForTesting() { return 0; }

}  // namespace ordil::platform
