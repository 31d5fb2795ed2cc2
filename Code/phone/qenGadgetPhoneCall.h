// qen::GadgetPhoneCall: the call window. It holds the state of a call (who calls this user, whom
// the user called or accepted, whether the call is established), names the partner to the
// server through the linked call query, interprets the server's partner announcements, and tells
// the query when to run the audio path. It draws a movable panel with the partner's name, the
// status and the accept and cancel buttons over a darkened backdrop, which makes the window modal
// while a call is being set up. When the call's microphone or speaker could not be opened the
// panel grows by a notice that says so: the call goes on, but the user knows why it is silent.
#pragma once

#include "core/gui/qenAnimColor.h"
#include "core/gui/qenGadgetAnimColor.h"
#include "core/gui/qenGadgetButton.h"
#include "core/rendering/qenRect.h"
#include "core/rendering/qenRectActor.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenDelegate.h"
#include "core/types/qenGUID.h"
#include "core/types/qenMath.h"
#include "core/types/qenSmartPointer.h"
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

    // Hidden (without a fade), every GUID zero, not in a call; the children are the name text,
    // the status text, the accept button, the cancel button and the sound notice.
    GadgetPhoneCall();
    ~GadgetPhoneCall() override;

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
    // The query's word on the call's sound devices, once it asked for them: a missing one is
    // named in the panel's notice until the call ends.
    void setSoundDevices(bool microphone, bool speaker);

    // Backdrop and panel under the window's fade, then the children.
    void onRender(Renderer* renderer) override;
    // The buttons first; touches that begin on the panel drag it; while the backdrop is wanted
    // every new touch anywhere is claimed (the window is modal).
    void onTouch(TouchState* touches) override;
    // Backdrop over the whole gadget; the panel, 7 A by 3 A + 6 B (and, with a sound notice, the
    // notice's height and B more, the notice between the status and the buttons), centred plus the
    // current orientation's drag offset, clamped into the gadget.
    void onLayout() override;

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
    // The sound notice; empty while both devices work or no call runs.
    const String& getNoticeText() const { return m_noticeActor->getText(); }
    bool isAcceptActive() const { return m_acceptActive; }
    // True while the backdrop is to be fully visible (the window is modal).
    bool isBackdropWanted() const { return m_backdropFade.wantsOpaque(); }
    const Float2& getDragOffset(bool landscape) const { return landscape ? m_dragLandscape : m_dragPortrait; }

    // ---- the drawing ----
    const Rect& getPanelRect() const { return m_panelRect; }
    GadgetButton* getAcceptButton() const { return m_acceptButton.get(); }
    GadgetButton* getCancelButton() const { return m_cancelButton.get(); }
    TextActor* getNameActor() const { return m_nameActor.get(); }
    TextActor* getStatusActor() const { return m_statusActor.get(); }
    TextActor* getNoticeActor() const { return m_noticeActor.get(); }
    RectActor* getBackdropActor() const { return const_cast<RectActor*>(&m_backdropActor); }
    RectActor* getPanelActor() const { return const_cast<RectActor*>(&m_panelActor); }

private:
    String contactName(const GUID& user);
    void establish();
    // The texts and the accept button follow the state.
    void showState();
    // The call ended or a new one begins: no notice of an earlier call's devices.
    void clearNotice();
    // The notice came or went: laid out anew and drawn, also by an idle program.
    void noticeChanged();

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
    // Where the panel is since the last layout; touches there drag it.
    Rect m_panelRect;
    SmartPointer<GadgetButton> m_acceptButton;
    SmartPointer<GadgetButton> m_cancelButton;
    RectActor m_panelActor;
    RectActor m_backdropActor;
    SmartPointer<TextActor> m_statusActor;
    SmartPointer<TextActor> m_nameActor;
    SmartPointer<TextActor> m_noticeActor;
};

} // namespace qen
