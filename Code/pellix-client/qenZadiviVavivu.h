// qen::ZadiviVavivu: the application singleton of the client.
//
// The program entry creates it inside the first main-loop step and releases it after the run
// loop returns; screens and lists reach the application logic, the active view and the dialogs
// through it.
#pragma once

#include "core/types/qenObject.h"

namespace qen {

class ZadiviVavivu : public Object {
    QEN_OBJECT(ZadiviVavivu)
public:
    // The singleton, constructed on the first call. Main thread only.
    static ZadiviVavivu* getSingleton();
    // Clears the singleton pointer and releases its reference; nothing happens without one.
    static void releaseSingleton();
    // The singleton when it exists, else null; never creates it.
    static ZadiviVavivu* getExistingSingleton();

private:
    // Registers itself as the singleton, holding one reference.
    ZadiviVavivu();
    ~ZadiviVavivu() override;
};

} // namespace qen
