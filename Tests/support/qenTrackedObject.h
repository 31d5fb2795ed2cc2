// qen::test::TrackedObject: an object that counts its destructions and can act while dying,
// for tests of ownership, weak pointers and timed references.
#pragma once

#include "core/types/qenObject.h"

#include <functional>

namespace qen::test {

class TrackedObject : public Object {
    QEN_OBJECT(TrackedObject)
public:
    explicit TrackedObject(int* destroyed = nullptr)
        : m_destroyed(destroyed) {}
    ~TrackedObject() override {
        if (m_destroyed)
            ++*m_destroyed;
        if (onDestroy)
            onDestroy();
    }

    // Runs at the end of the destructor.
    std::function<void()> onDestroy;

private:
    int* m_destroyed;
};

} // namespace qen::test
