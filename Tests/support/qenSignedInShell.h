// The ground of a booted shell, shared by the shell's test fixtures and their benchmark twin
// (Benchmarks/support/qenBenchShell.h): the System's folders under a temporary directory with the
// build's resource packages and a framebuffer, and the local sign-in that a finished sign-in
// leaves behind.
#pragma once

#include "core/io/qenResourceDirectory.h"
#include "core/io/qenResourceLocator.h"
#include "core/system/qenSystem.h"
#include "core/types/qenItem.h"
#include "core/types/qenString.h"
#include "net/qenClientUserTable.h"
#include "pellix/qenPellixViewerLogic.h"
#include "support/qenTemporaryDirectory.h"

#include <string>

namespace qen::test {

// What the singleton needs of the System before it boots: fresh application and cache
// directories under temp, a width x height framebuffer, and the gadgets' sprites and fonts from
// the build tree.
inline void prepareShellSystem(System& system, TemporaryDirectory& temp, int width = 800, int height = 600) {
    temp.makeDirectory("data");
    temp.makeDirectory("cache");
    system.setApplicationDirectory((temp / "data").c_str());
    system.setCacheDirectory((temp / "cache").c_str());
    system.processFramebufferSizeChange(width, height);
    system.resourceLocator->addResourcePackagesFromDirectory(getBuildResourceDirectory());
}

// Signs "ann" of server in locally and unlocked with password, as a finished sign-in leaves the
// logic: the user's entry and mapping are made in the logic's user table when missing. False, with
// the reason in error, when the table refuses them or the interface stays closed to her.
inline bool signInLocally(System& system, PellixViewerLogic* logic, const char* server, const char* password,
                          String& error) {
    const std::string full = std::string(server) + ":ann";
    GUID user;
    if (!logic->m_clientUserTable->mappingFind(full.c_str(), user, error)) {
        user = system.generateGUID();
        Item entry;
        if (!logic->m_clientUserTable->userCreate(user, entry, error) ||
            !logic->m_clientUserTable->userSetPassword(entry, password, error))
            return false;
        if (!logic->m_clientUserTable->mappingCreate(full.c_str(), user)) {
            error = "the user's mapping was not made";
            return false;
        }
    }
    logic->m_username = "ann";
    logic->m_localFullUsername = full.c_str();
    logic->m_localPassword = password;
    logic->m_localLoginRequested = true;
    logic->m_localLoginTrusted = false;
    logic->m_localLocked = false;
    logic->localLogin();
    if (!logic->userCanAccessUI()) {
        error = "the interface stays closed after the local sign-in";
        return false;
    }
    return true;
}

} // namespace qen::test
