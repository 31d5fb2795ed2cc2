// kova::ModifiedLock: sets and clears the deferral flags of kova::BaseGeometry.
#include "core-kova/kovaModifiedLock.h"

#include "core-kova/kovaBaseGeometry.h"

namespace kova {

ModifiedLock::ModifiedLock(BaseGeometry* geometry)
    : m_Geometry(geometry) {
    m_Geometry->m_ModifiedLockActive = true;
    m_Geometry->m_ModifiedPending = false;
}

ModifiedLock::~ModifiedLock() {
    m_Geometry->m_ModifiedLockActive = false;
    if (m_Geometry->m_ModifiedPending)
        m_Geometry->Modified();
    m_Geometry->m_ModifiedPending = false;
}

} // namespace kova
