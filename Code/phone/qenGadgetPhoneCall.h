// qen::GadgetPhoneCall: the call window. It holds the state of a call (who calls this user, whom
// the user called or accepted, whether the call is established), names the partner to the
// server through the linked call query, interprets the server's partner announcements, and tells
// the query when to run the audio path. This is the window's non-visual half: what the panel is
// to show (status and name texts, the accept button's activity, the backdrop's visibility) is
// kept here for the drawing that the gadget toolkit adds on this class.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenGUID.h"
#include "core/types/qenMath.h"
#include "core/types/qenString.h"
#include "core/types/qenWeakPointer.h"
#include "phone/qenPhoneClient.h"

namespace qen {

class GadgetPhoneCall : public GadgetAnimColor {
    QEN_OBJECT(GadgetPhoneCall)
public:
    static constexpr const char* StatusCalling = "Calling";
    static constexpr const char* StatusIncoming = "Incoming call";
    static constexpr const char* StatusEstablished = "Call established";

    // Hidden (without a fade), every GUID zero, not in a call.
    GadgetPhoneCall();

    // Links the call query (held weakly) and makes this window its window; a partner already
    // chosen is announced again, so a reconnected session knows the call.
    void linkToQuery(PhoneClient::PhoneQuery* query);
    // The user asks to call the user.
    void slotInitiateCall(const GUID& user);
    // The accept button: takes the ringing call; nothing without one.
    void slotAccept();
    // The cancel button: tells the server (all-zero partner), hides, clears the call.
    void slotCancel();
    // The server's announcement: who named this user, or all zero when the other side hung up.
    // `self` is this user's own GUID, which the window does not need.
    void selectPartner(const GUID& announced, const GUID& self);
    // Showing a hidden window puts the panel back in the centre.
    void setActive(bool active) override;

    // The display name of a user; bound by the shell to the contact-name lookup.
    Delegate<String(const GUID&)> delegateContactName;

    // ---- the call state ----
    bool isInCall() const { return m_inCall; }
    const GUID& getPartner() const { return m_partner; }
    const GUID& getIncomingCaller() const { return m_incomingCaller; }
    PhoneClient::PhoneQuery* getQuery() const { return m_query.get(); }

    // ---- what the panel shows ----
    const String& getStatusText() const { return m_statusText; }
    const String& getNameText() const { return m_nameText; }
    bool isAcceptActive() const { return m_acceptActive; }
    // True while the backdrop is to be fully visible (the window is modal).
    bool isBackdropWanted() const { return m_backdropFade.wantsOpaque(); }
    const Float2& getDragOffset(bool landscape) const { return landscape ? m_dragLandscape : m_dragPortrait; }

private:
    String contactName(const GUID& user);
    void establish();

    WeakPointer<PhoneClient::PhoneQuery> m_query;
    GUID m_incomingCaller;
    GUID m_partner;
    bool m_inCall = false;
    // Panel displacement from the centre in each orientation.
    Float2 m_dragPortrait{0.0f, 0.0f};
    Float2 m_dragLandscape{0.0f, 0.0f};
    String m_statusText;
    String m_nameText;
    bool m_acceptActive = false;
    AnimColor m_backdropFade;
};

} // namespace qen
