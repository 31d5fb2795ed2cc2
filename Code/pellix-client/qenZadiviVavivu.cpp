// The application singleton's life: created on first request, released once at shutdown.
#include "pellix-client/qenZadiviVavivu.h"

#include "core/system/qenLogging.h"

namespace qen {

namespace {
ZadiviVavivu* s_singleton = nullptr;
} // namespace

ZadiviVavivu* ZadiviVavivu::getSingleton() {
    if (!s_singleton)
        new ZadiviVavivu();
    return s_singleton;
}

void ZadiviVavivu::releaseSingleton() {
    ZadiviVavivu* singleton = s_singleton;
    if (!singleton)
        return;
    // Cleared first, so code run by the destructor never sees a dying singleton.
    s_singleton = nullptr;
    singleton->decreaseReferenceCount();
}

ZadiviVavivu* ZadiviVavivu::getExistingSingleton() {
    return s_singleton;
}

ZadiviVavivu::ZadiviVavivu() {
    s_singleton = this;
    increaseReferenceCount();
    QEN_LOG_INFO << "[PELLIX] application singleton created";
}

ZadiviVavivu::~ZadiviVavivu() {
    QEN_LOG_INFO << "[PELLIX] application singleton released";
}

} // namespace qen
