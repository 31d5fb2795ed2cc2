// qen::InboxHost: what the inbox rows need of the application that shows them: its logic (the
// signed-in user, the messaging logs) and the opening of a tapped item. The application installs
// one while it exists; programs without it (tools, the builder's fuzz target) have none, and the
// rows then read no user and open nothing. The rows and the tree builder reach the application
// only through it, so they compile without the application's imaging headers.
#pragma once

#include "core/types/qenGUID.h"
#include "core/types/qenObject.h"
#include "core/types/qenSignal.h"
#include "net/qenRootProtocol.h"

#include <functional>

namespace qen {

class Datum;
class GadgetTreeList;
class PellixViewerLogic;

class InboxHost : public Object {
    QEN_OBJECT(InboxHost)
public:
    // The name it is registered under among the named singletons.
    static constexpr const char* NamedObject = "inbox_host";

    // The installed host, else null (no reference taken).
    static InboxHost* get();
    // Registers host, replacing the one before; null removes it.
    static void install(InboxHost* host);
    // The installed host's logic, else null.
    static PellixViewerLogic* logic();
    // The logic's signed-in user; all zero without one (or without a host).
    static GUID signedInUser();

    // Plain: the application owns the logic and removes the host before the logic goes.
    PellixViewerLogic* m_logic = nullptr;
    // A tapped row's item, to be opened in the views.
    Signal<void(Datum*)> signalOpenItem;
    // Why a tapped row's item cannot open.
    Signal<void(AuthenticationCode, const char*)> signalShowMessage;
    // Whether the inbox list is in front of the user (no lock, no minimised window, no screen
    // over it); empty: the logic's access to the interface alone decides.
    std::function<bool()> rowsInSight;
};

// What the rows ask of the window that shows them (their tree list's owner): whether rows wait to
// be shared, while the contacts are picked as receivers. The list window is one; the rows reach it
// only through this, so they compile without it (the fuzz targets), and without one nothing waits.
class InboxWindow {
public:
    virtual bool hasQueuedShareItems() const = 0;

    // The window owning the list, else null.
    static const InboxWindow* of(const GadgetTreeList* list);

protected:
    ~InboxWindow() = default;
};

} // namespace qen
