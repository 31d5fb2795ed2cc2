// qen::ContactNode: the contacts tab's row of one contact or group. It carries the contact data
// item, the name, an icon and the conversation's latest message, whose time orders the tab. The
// tree builder (qenPatientListUpdater.cpp) creates the rows and reuses them across rebuilds; the
// inbox root (qenInboxNode.h) hands them the newest outgoing message.
#pragma once

#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenSmartPointer.h"
#include "pellix-client/inbox/qenEventNode.h"

#include <cstdint>
#include <string>

namespace qen {

class Datum;
class SyncEvent;

class ContactNode : public EventNode {
    QEN_OBJECT(ContactNode)
public:
    // A row of list with no item, an empty title and no latest message.
    explicit ContactNode(GadgetTreeList* list);
    ~ContactNode() override;

    std::string getTitleText() override;
    bool containingData() override;
    void onLayout() override;
    void onRender(Renderer* r) override;
    // The post time of the latest message; 0 without one.
    int64_t getLastEventTime() override;

    // Reads the newest event of the conversation from the signed-in user's inbox log and passes
    // it to setLatestMessage; nothing when there is none.
    void loadLatestMessage();
    // Keeps the event as the latest message; null changes nothing.
    void setLatestMessage(SyncEvent* event);

    // The contact item (with its contact extension).
    SmartPointer<Datum> m_datum;
    TextActor m_titleText;
    RectActor m_iconActor;
    SmartPointer<SyncEvent> m_latestMessage;
};

} // namespace qen
