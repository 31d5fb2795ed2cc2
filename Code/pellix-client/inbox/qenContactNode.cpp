// qen::ContactNode: the contact row's item, name, icon and latest message, and the read of the
// conversation's newest event from the signed-in user's messaging logs.
#include "pellix-client/inbox/qenContactNode.h"

#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenRenderer.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "pellix-client/inbox/qenInboxHost.h"
#include "pellix/qenMessagingLogic.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtContact.h"
#include "sync-repo/qenSyncClientHandler.h"
#include "sync-repo/qenSyncEvent.h"
#include "sync-repo/qenSyncMessage.h"

#include <cmath>

namespace qen {

ContactNode::ContactNode(GadgetTreeList* list)
    : EventNode(list) {
    // Embedded actors that references may pass through must never be deleted by one.
    m_titleText.increaseReferenceCount();
    m_iconActor.increaseReferenceCount();
    m_tappable = true;
    m_separatorAbove = false;
    if (System* s = system())
        m_titleText.setFont(s->getTheme()->m_fontMedium.get());
    m_titleText.m_color = ColorPreset::White;
    m_iconActor.m_scaleMode = RectActor::ScaleFit;
}

ContactNode::~ContactNode() = default;

std::string ContactNode::getTitleText() {
    return m_titleText.getText();
}

bool ContactNode::containingData() {
    return m_datum != nullptr;
}

void ContactNode::onLayout() {
    GadgetTreeListNode::onLayout();
    const float L = m_contentRect.leftTop.x;
    const float T = m_contentRect.leftTop.y;
    const float R = m_contentRect.rightBottom.x;
    const float f = m_titleText.getLineHeight();
    const float g = std::round(f * 0.5f);
    const float icon = 2 * f;
    m_iconActor.m_bounds = Rect{Float2(L, T + g), Float2(L + icon, T + g + icon)};
    m_titleText.setWordWrap(int(R - L - icon - g));
    m_titleText.setBounds(Rect{Float2(L + icon + g, T + g), Float2(R, T + g + f)});
    setActualClientBounds(Rect{Float2(L, T), Float2(R, T + icon + 2 * g)});
}

void ContactNode::onRender(Renderer* r) {
    GadgetTreeListNode::onRender(r);
    if (!r || r->isClipEmpty())
        return;
    m_iconActor.onRender(r);
    m_titleText.onRender(r);
}

int64_t ContactNode::getLastEventTime() {
    if (!m_latestMessage || !m_latestMessage->message)
        return 0;
    return m_latestMessage->message->postTime;
}

void ContactNode::loadLatestMessage() {
    const DatumExtContact* contact = m_datum ? m_datum->getContact() : nullptr;
    PellixViewerLogic* logic = InboxHost::logic();
    if (!contact || !logic || !logic->m_messagingLogic || logic->m_localUserGUID == GUID())
        return;
    const SyncClientHandler handler(logic->m_messagingLogic->m_userTableKey, logic->m_localUserGUID,
                                    logic->m_localDeviceGUID);
    const int64_t end = handler.getConversation(contact->userGUID).end();
    if (end <= 0)
        return;
    SyncEventList events;
    handler.getInboxEventsBefore(end, 1, contact->userGUID, events);
    if (!events.empty())
        setLatestMessage(events.back().get());
}

void ContactNode::setLatestMessage(SyncEvent* event) {
    if (event)
        m_latestMessage = event;
}

} // namespace qen
