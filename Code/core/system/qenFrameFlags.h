// The main-loop step's frame flags (System::processEvents' argument, System::frameFlags) and the
// idle-frame rule the step, the platform's run loop and the application share.
#pragma once

#include <cstdint>

namespace qen {

// System::frameFlags: the step was an idle one.
constexpr int IdleFrameFlag = 1;
// processEvents' flag: the step must not be an idle one.
constexpr int ForbidIdleFrameFlag = 2;
// Frames are idle once nothing shown has changed for longer than this.
constexpr uint32_t IdleAfterMs = 1000;

} // namespace qen
