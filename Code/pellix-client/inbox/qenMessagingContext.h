// qen::MessagingContext: what the conversation rows (qenMessageNode.h, qenContactNode.h) need of
// the signed-in session: the user and device, the repositories and the messaging logic, and the
// way to open an item in the views. The rows read it through messagingContext() rather than from
// the application, so they build and run without it (tests, tools, fuzzing).
#pragma once

#include "core/types/qenGUID.h"

#include <functional>

namespace qen {

class Datum;
class MessagingLogic;
class Repository;

struct MessagingContext {
    // All zero while nobody is signed in.
    GUID user;
    GUID device;
    // Data items (attachments, photos), audio notes; null without a session.
    Repository* repository = nullptr;
    Repository* audioRepository = nullptr;
    // Contacts repository, messaging logs and read acknowledgements; null without a session.
    MessagingLogic* messaging = nullptr;
    // Loads the item in every view of the active view set; empty: nothing opens.
    std::function<void(Datum*)> openDatum;
    // The conversation rows are in front of the user: the session is unlocked, the window is not
    // minimised and no other screen covers the list. Only then is a message shown read.
    bool inSight = true;
    // A message of the conversation was read on screen: the count of new messages has been seen,
    // and a notification of that conversation not yet shown need not be. Empty: nothing.
    std::function<void(const GUID& conversation)> readOnScreen;
    // Whether the server's list of items is on its way (an attached item not here yet may come
    // with it), and whether the server can be reached at all.
    bool serverListArriving = false;
    bool connected = true;
};

// The override when one is set, else the values of the installed inbox host (an empty context
// without one). The reference stays valid until the next call.
const MessagingContext& messagingContext();
// Replaces the host's values until it is called again with null. Not owned.
void overrideMessagingContext(const MessagingContext* context);

} // namespace qen
