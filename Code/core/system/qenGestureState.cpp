// The gesture command queue: first in, first out, under its own mutex.
#include "core/system/qenGestureState.h"

namespace qen {

void GestureState::pushCommand(const Command& command) {
    MutexLock lock(m_mutex);
    m_commands.push_back(command);
}

bool GestureState::popCommand(Command& command) {
    MutexLock lock(m_mutex);
    if (m_commands.empty())
        return false;
    command = m_commands.front();
    m_commands.pop_front();
    return true;
}

} // namespace qen
