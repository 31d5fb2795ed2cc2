// qen::GadgetPhoneCall: the call control: calling, ringing, accepting, hanging up, and what each
// announcement of the server means for the call.
#include "phone/qenGadgetPhoneCall.h"

namespace qen {

namespace {

bool isZero(const GUID& guid) {
    return guid == GUID();
}

} // namespace

GadgetPhoneCall::GadgetPhoneCall() {
    m_backdropFade.enableAnimation();
    setActiveSkipAnim(false);
}

String GadgetPhoneCall::contactName(const GUID& user) {
    return delegateContactName.send(user);
}

void GadgetPhoneCall::linkToQuery(PhoneClient::PhoneQuery* query) {
    m_query = query;
    if (!query)
        return;
    query->setGadget(this);
    if (!isZero(m_partner))
        query->selectPartner(m_partner);
}

void GadgetPhoneCall::slotInitiateCall(const GUID& user) {
    m_partner = user;
    if (PhoneClient::PhoneQuery* query = m_query.get())
        query->selectPartner(user);
    m_statusText = StatusCalling;
    m_nameText = contactName(user);
    m_acceptActive = false;
    setActive(true);
    m_backdropFade.setOpaque(true);
}

void GadgetPhoneCall::establish() {
    m_statusText = StatusEstablished;
    m_nameText = contactName(m_partner);
    m_inCall = true;
    m_acceptActive = false;
    m_backdropFade.setOpaque(false);
}

void GadgetPhoneCall::selectPartner(const GUID& announced, const GUID&) {
    if (isZero(announced)) {
        // The other side hung up or refused; the wire names no sender, so this ends whatever
        // call there is.
        m_incomingCaller = GUID();
        m_partner = GUID();
        m_inCall = false;
        setActive(false);
        return;
    }
    if (!isZero(m_partner)) {
        if (announced != m_partner) {
            if (PhoneClient::PhoneQuery* query = m_query.get())
                query->selectPartner(m_partner);
            return;
        }
        establish();
        return;
    }
    m_statusText = StatusIncoming;
    m_incomingCaller = announced;
    m_nameText = contactName(announced);
    m_acceptActive = true;
    setActive(true);
    m_dragPortrait = Float2{0.0f, 0.0f};
    m_dragLandscape = Float2{0.0f, 0.0f};
    m_backdropFade.setOpaque(true);
}

void GadgetPhoneCall::slotAccept() {
    if (isZero(m_incomingCaller))
        return;
    m_partner = m_incomingCaller;
    if (PhoneClient::PhoneQuery* query = m_query.get())
        query->selectPartner(m_partner);
    establish();
    m_incomingCaller = GUID();
}

void GadgetPhoneCall::slotCancel() {
    if (PhoneClient::PhoneQuery* query = m_query.get())
        query->selectPartner(GUID());
    setActive(false);
    m_incomingCaller = GUID();
    m_partner = GUID();
    m_inCall = false;
    m_backdropFade.setOpaque(true);
}

void GadgetPhoneCall::setActive(bool active) {
    if (active && !m_active) {
        m_dragPortrait = Float2{0.0f, 0.0f};
        m_dragLandscape = Float2{0.0f, 0.0f};
    }
    GadgetAnimColor::setActive(active);
}

} // namespace qen
