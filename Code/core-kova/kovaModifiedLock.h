// kova::ModifiedLock: collapses the modification notices of one compound change of a geometry into a
// single notice sent when the lock ends.
//
// Locks are not counted: a lock started inside another clears a notice the outer one deferred, and
// when the inner lock ends the geometry stays unlocked for the rest of the outer scope. Every setter
// that runs under its own lock therefore sends its notice when it returns.
#pragma once

namespace kova {

class BaseGeometry;

class ModifiedLock {
public:
    explicit ModifiedLock(BaseGeometry* geometry);
    ~ModifiedLock();
    ModifiedLock(const ModifiedLock&) = delete;
    ModifiedLock& operator=(const ModifiedLock&) = delete;

private:
    BaseGeometry* m_Geometry;
};

} // namespace kova
