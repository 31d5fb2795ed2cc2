// The local sign-in the shell benchmarks start from: a user "ann" created in the client's user
// table (if the mapping is not there yet) and signed in locally, so the logic opens her
// repository and the views can hold her items.
#pragma once

#include "core/system/qenSystemInternals.h"
#include "core/types/qenItem.h"
#include "net/qenClientUserTable.h"
#include "pellix/qenPellixViewerLogic.h"

namespace qen::bench {

inline void signInLocally(PellixViewerLogic* logic) {
    const char* login = "qsp://pacs.example.org:ann";
    const char* password = "bench password";
    GUID user;
    String error;
    if (!logic->m_clientUserTable->mappingFind(login, user, error)) {
        user = internal::g_system->generateGUID();
        Item entry;
        logic->m_clientUserTable->userCreate(user, entry, error);
        logic->m_clientUserTable->userSetPassword(entry, password, error);
        logic->m_clientUserTable->mappingCreate(login, user);
    }
    logic->m_username = "ann";
    logic->m_localFullUsername = login;
    logic->m_localPassword = password;
    logic->m_localLoginRequested = true;
    logic->m_localLoginTrusted = false;
    logic->m_localLocked = false;
    logic->localLogin();
}

} // namespace qen::bench
