// qen::GestureState: a small queue of gesture commands that the application drains each frame.
//
// The system singleton owns one. Commands are single codes; any thread may queue one, and the
// application's touch pass takes them out oldest first and logs them.
#pragma once

#include "core/thread/qenMutex.h"
#include "core/types/qenContainers.h"
#include "core/types/qenObject.h"

#include <cstdint>

namespace qen {

class GestureState : public Object {
    QEN_OBJECT(GestureState)
public:
    struct Command {
        int32_t code = 0;
    };

    // Appends a command at the end of the queue.
    void pushCommand(const Command& command);
    // Removes the oldest command into `command` and returns true; false when the queue is empty.
    bool popCommand(Command& command);

private:
    Mutex m_mutex;
    Deque<Command> m_commands;
};

} // namespace qen
