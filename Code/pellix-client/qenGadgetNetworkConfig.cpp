// qen::GadgetNetworkConfig: building the form, the drop-downs of recent logins, the two states
// and their rows, the progress display, sign-in and cancel, and deleting recent logins.
#include "pellix-client/qenGadgetNetworkConfig.h"

#include "core/gui/qenGadgetDropdown.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenApplication.h"
#include "core/system/qenSystem.h"
#include "core/types/qenWipe.h"
#include "pellix-client/qenGadgetDialog.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"

#include <algorithm>
#include <cmath>

namespace qen {

namespace {

// Runs the sign-in form as one of two states, entering a login or waiting for the server.
// slotLoginStatus stores what the viewer logic reports and posts a layout; onLayout derives the
// state from it, decides which parts show and places them, and onRender animates the wait. Typing
// an address leads through updateGUI to a new layout and to rebuilt lists of recent logins, which
// the delete handlers later index. slotOk and slotCancel hand over to the logic and empty the
// password field either way.
Sprite* sprite(const char* name) {
    return internal::g_system ? internal::g_system->getSprite(name) : nullptr;
}

Rect rect(float x0, float y0, float x1, float y1) {
    return Rect{Float2(x0, y0), Float2(x1, y1)};
}

// Returns a new field that the caller must take over; the constructor puts each one straight into
// its smart pointer member.
GadgetTextField* makeField(const char* icon, const char* hint, int keyboardType, const char* help) {
    GadgetTextField* field = new GadgetTextField();
    field->setContent(nullptr, sprite(icon));
    field->m_icon->m_scale = 0.7f;
    field->m_hintText = hint;
    field->m_keyboardType = keyboardType;
    field->setHelpResource(help);
    return field;
}

// Decides two things: slotLoginStatus takes these details as the start of an attempt, and onLayout
// shows the waiting state while the remote detail is one of them.
bool isProgressDetail(PellixLoginUI::LoginStatusDetail detail) {
    using Detail = PellixLoginUI::LoginStatusDetail;
    return detail == Detail::Connecting || detail == Detail::Reconnecting ||
           detail == Detail::ConnectingWithPin || detail == Detail::ReconnectingWithPin;
}

// A copy of a secret field's text, overwritten however the caller leaves.
class SecretCopy {
public:
    explicit SecretCopy(const String& text)
        : value(text) {}
    ~SecretCopy() { wipeString(value); }
    // Not copyable, so the holder that wipes the text stays the only one made from it.
    SecretCopy(const SecretCopy&) = delete;
    SecretCopy& operator=(const SecretCopy&) = delete;
    String value;
};

} // namespace

GadgetNetworkConfig::GadgetNetworkConfig()
    : loginButton(new GadgetButton())
    , cancelButton(new GadgetButton())
    , urlField(makeField("icon-clinic.png", tr("or-connect-to"), 4, "help-url-field"))
    , userField(makeField("icon-user.png", tr("username"), 1, "help-login-field"))
    , passwordField(makeField("icon-pass.png", tr("password"), 2, "help-password-field"))
    , statusLabel(new GadgetLabel())
    , failureText(new TextActor()) {
    loginButton->setContent(nullptr, sprite("icon-login.png"));
    loginButton->m_icon->m_scale = 0.7f;
    loginButton->m_text->setParser(TextActor::ParserMarkup);
    loginButton->m_text->setWordWrap(-1);
    loginButton->m_infotipEnabled = false;
    loginButton->m_animColor.disableAnimation();

    cancelButton->setContent(tr("cancel"), nullptr);
    cancelButton->m_animColor.disableAnimation();

    urlField->m_hintTextEditing = urlField->m_hintText;
    // Both start hidden without a fade, as onLayout activates them only once an address has been
    // entered.
    for (GadgetTextField* field : {userField.get(), passwordField.get()}) {
        field->m_animColor.disableAnimation();
        field->setActiveSkipAnim(false);
    }

    statusLabel->setFrontLayout(GadgetLabel::LayoutIconBesideText);
    if (Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr)
        statusLabel->m_text->setFont(theme->m_fontMedium.get());
    statusLabel->m_text->m_color = ColorPreset::White;
    statusLabel->m_text->setHorizontalAlign(TextActor::AlignLeft);
    statusLabel->m_text->setVerticalAlign(TextActor::Align(3));
    statusLabel->m_text->setParser(TextActor::ParserMarkup);
    statusLabel->m_text->setAutoSize(true);
    statusLabel->m_text->setAutoSizeUseLargeFont(false);
    statusLabel->m_text->setWordWrap(-1);
    statusLabel->m_icon->m_scale = 0.7f;

    if (Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr)
        failureText->setFont(theme->m_fontMedium.get());
    failureText->m_color = ColorPreset::WhiteRed;
    failureText->m_shadow = true;
    failureText->setParser(TextActor::ParserMarkup);
    failureText->setHorizontalAlign(TextActor::AlignLeft);
    failureText->setVerticalAlign(TextActor::AlignTop);
    // Stays hidden until onLayout finds a reason with some height to show.
    failureText->m_visible = false;

    insertChild(urlField.get());
    insertChild(userField.get());
    insertChild(passwordField.get());
    insertChild(statusLabel.get());
    insertChild(loginButton.get());
    insertChild(cancelButton.get());
    insertChild(failureText.get());

    // The address decides both the visible rows and the offered user names, so each change of it
    // needs a layout and new lists. The password influences neither, which is why its field has no
    // such connection.
    urlField->signalTextChanged.connect(this, &GadgetNetworkConfig::updateGUI);
    urlField->signalLineSelected.connect(this, &GadgetNetworkConfig::setLastUserName);
    urlField->signalEditingEnded.connect(this, &GadgetNetworkConfig::slotIpConfirm);
    urlField->signalLineDeleted.connect(this, &GadgetNetworkConfig::slotDeleteURL);
    userField->signalTextChanged.connect(this, &GadgetNetworkConfig::updateGUI);
    userField->signalEditingEnded.connect(this, &GadgetNetworkConfig::slotUserConfirm);
    userField->signalLineDeleted.connect(this, &GadgetNetworkConfig::slotDeleteUser);
    passwordField->signalEditingEnded.connect(this, &GadgetNetworkConfig::slotPassConfirm);
    loginButton->signalClicked.connect(this, &GadgetNetworkConfig::slotOk);
    cancelButton->signalClicked.connect(this, &GadgetNetworkConfig::slotCancel);
    // A typed password does not stay in the field once the system reports the application as
    // deactivated; address and user name do.
    if (System* system = internal::g_system)
        system->signalApplicationDeactivated.connect(this, &GadgetNetworkConfig::slotClearPassword);
}

GadgetNetworkConfig::~GadgetNetworkConfig() {
    // The field overwrites the text it replaces.
    if (passwordField)
        passwordField->setText("");
}

// Looked up on each use instead of being stored, and null while no shell exists, so callers have
// to check the result.
PellixViewerLogic* GadgetNetworkConfig::logic() const {
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    return shell ? shell->getLogic() : nullptr;
}

// Stores the report for the next layout. The range check relies on the order of the enum: a detail
// outside UserChanged to ReconnectingWithPin changes nothing here except that a layout is posted.
void GadgetNetworkConfig::slotLoginStatus(LoginStatusCategory category, LoginStatusDetail detail) {
    postLayout();
    const int value = int(detail);
    if (value < int(LoginStatusDetail::UserChanged) || value > int(LoginStatusDetail::ReconnectingWithPin))
        return;
    // Remembered from the progress report because the later AuthenticationFailed does not tell
    // whether a PIN was sent. It has to be set before failureReason, which picks its wording by
    // it.
    if (isProgressDetail(detail))
        attemptWithPin = detail == LoginStatusDetail::ConnectingWithPin ||
                         detail == LoginStatusDetail::ReconnectingWithPin;
    // The last failure stays on the form until an attempt starts or a sign-in succeeds.
    const String reason = failureReason(category, detail);
    // A reason replaces the old text, while a success or a new attempt clears it. Any other detail
    // leaves it alone, so a report that merely follows a failure does not wipe the explanation.
    if (!reason.empty()) {
        failureText->setText(reason.c_str());
        askForPassword = detail == LoginStatusDetail::MissingPassword;
    } else if (detail == LoginStatusDetail::LoggedIn || detail == LoginStatusDetail::ServerReady ||
               isProgressDetail(detail)) {
        failureText->setText("");
        askForPassword = false;
    }
    // The two sides are kept apart because onLayout needs both: Locked counts only from the local
    // side, progress only from the remote one. A remote problem overwrites the progress detail and
    // so ends the waiting state at the next layout.
    switch (category) {
    case LoginStatusCategory::LocalSession:
    case LoginStatusCategory::LocalProblem:
        localDetail = detail;
        break;
    case LoginStatusCategory::RemoteProgress:
    case LoginStatusCategory::RemoteProblem:
        remoteDetail = detail;
        break;
    default:
        break;
    }
}

// Gives an empty string for everything that is not a failure to explain, which slotLoginStatus
// takes as having no new reason. Only the two problem categories get past the first check, and the
// category also chooses between the two meanings of LoginRefused.
String GadgetNetworkConfig::failureReason(LoginStatusCategory category, LoginStatusDetail detail) const {
    const bool local = category == LoginStatusCategory::LocalProblem;
    if (!local && category != LoginStatusCategory::RemoteProblem)
        return String();
    String reason;
    switch (detail) {
    case LoginStatusDetail::MissingPassword:
        reason = tr("sign-in-reason-no-password");
        break;
    case LoginStatusDetail::LoginRefused:
        // Locally: the login and password are not those this computer stored; from the
        // server's side: an account that only another application may open.
        reason = tr(local ? "sign-in-reason-not-stored" : "sign-in-reason-external-app-only");
        break;
    case LoginStatusDetail::AuthenticationFailed:
        // Without a user name (the demo server's sign-in) there was no password to refuse.
        reason = tr(userField->m_content.empty() ? "sign-in-reason-refused-guest"
                    : attemptWithPin             ? "sign-in-reason-refused-pin"
                                                 : "sign-in-reason-refused");
        break;
    case LoginStatusDetail::AuthenticationFailedCode3:
    case LoginStatusDetail::AuthenticationFailedCode4:
        reason = String::formatTranslated("sign-in-reason-refused-code", "d",
                                          detail == LoginStatusDetail::AuthenticationFailedCode3 ? 3 : 4);
        break;
    case LoginStatusDetail::InvalidURL:
        reason = tr("sign-in-reason-invalid-address");
        break;
    case LoginStatusDetail::PinRequired:
        reason = tr("sign-in-reason-pin-required");
        break;
    // Leaves before the server's words are added, so these never appear without a reason of the
    // form's own in front.
    default:
        return String();
    }
    // The server's words, where it sent any, come from outside: escaped for the markup.
    const PellixViewerLogic* viewerLogic = logic();
    const String said = viewerLogic ? viewerLogic->getSignInFailureMessage() : String();
    // A missing password and an invalid address are explained by the form's own text alone, even
    // if the logic holds a message.
    if (!said.empty() && detail != LoginStatusDetail::MissingPassword &&
        detail != LoginStatusDetail::InvalidURL) {
        // A markup line break; it works because failureText uses the markup parser.
        reason += "{eol}";
        reason +=
            String::formatTranslated("sign-in-reason-server-says", "s", util::escapeMarkup(said).c_str());
    }
    return reason;
}

// Null leaves a field as it is, while an empty string clears it.
void GadgetNetworkConfig::fillCredentials(const char* url, const char* user, const char* password) {
    if (url)
        urlField->setText(url);
    if (user)
        userField->setText(user);
    if (password)
        passwordField->setText(password);
    updateDropdownItems();
    postLayout();
    updateDropdownItems();
}

// An address of exactly MaxAddressBytes still passes; a longer one brings up a message and no
// login is started. An empty address stands for the demo server if there is one.
void GadgetNetworkConfig::slotOk() {
    if (urlField->m_content.size() > MaxAddressBytes) {
        if (ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton())
            shell->slotShowMessage(AuthenticationCode::Message, tr("invalid-url"));
    } else if (PellixViewerLogic* viewerLogic = logic()) {
        const String address =
            urlField->m_content.empty() ? PellixViewerLogic::getDemoServer() : urlField->m_content;
        // Without an address and without a demo server there is nothing to sign in to.
        if (!address.empty()) {
            // Lives to the end of this block, so the copy is wiped as soon as login returns,
            // before the field itself is emptied.
            SecretCopy password(passwordField->m_content);
            viewerLogic->login(address, userField->m_content, password.value, nullptr);
        }
    }
    // Reached on every path, also after a refused address, so another try needs the password typed
    // again.
    passwordField->setText("");
    hideKeyboard();
}

// Ends the attempt through logout. Address and user name stay in their fields for the next try.
void GadgetNetworkConfig::slotCancel() {
    if (PellixViewerLogic* viewerLogic = logic())
        viewerLogic->logout();
    passwordField->setText("");
    hideKeyboard();
}

void GadgetNetworkConfig::slotClearPassword() {
    passwordField->setText("");
}

void GadgetNetworkConfig::slotClearUsernamePassword() {
    userField->setText("");
    passwordField->setText("");
    updateDropdownItems();
}

void GadgetNetworkConfig::hideKeyboard() {
    urlField->hideKeyboard();
    userField->hideKeyboard();
    passwordField->hideKeyboard();
}

void GadgetNetworkConfig::updateGUI() {
    postLayout();
    updateDropdownItems();
}

// Ignores the line number and uses the name that the last updateDropdownItems found, so the lists
// must already match the chosen address. With no recent user for it the name becomes empty. The
// text is set before the rebuild, which clears lastUserName first.
void GadgetNetworkConfig::setLastUserName(int) {
    userField->setText(lastUserName.c_str());
    updateDropdownItems();
}

// Codes 1 and 2 both move on to the user name; others do nothing. With an empty address the form
// stops here, because the next two fields are hidden then.
void GadgetNetworkConfig::slotIpConfirm(int code) {
    if ((code != 1 && code != 2) || urlField->m_content.empty())
        return;
    postLayout();
    updateDropdownItems();
    userField->showKeyboard();
}

void GadgetNetworkConfig::slotUserConfirm(int code) {
    if ((code != 1 && code != 2) || urlField->m_content.empty())
        return;
    passwordField->showKeyboard();
}

// Closes the round of the three fields: code 2 goes back to the address, even an empty one, and
// code 1 signs in, but only with an address. The demo server is therefore not reached from here.
void GadgetNetworkConfig::slotPassConfirm(int code) {
    if (code == 2)
        urlField->showKeyboard();
    else if (code == 1 && !urlField->m_content.empty())
        slotOk();
}

// Closes the open list, notes the line and asks; the deletion itself happens in receiver once the
// dialog answers. Both questions share pendingDeleteIndex, and the receiver determines whether it
// counts in recentURLs or recentUsers. Without a dialog nothing is deleted.
void GadgetNetworkConfig::askDelete(int line, const char* questionKey,
                                    void (GadgetNetworkConfig::*receiver)(int)) {
    if (Application* application = Object::application())
        if (GadgetDropdown* dropdown = application->getDropdownGadget())
            dropdown->deactivate();
    pendingDeleteIndex = line;
    ZadiviVavivu* shell = ZadiviVavivu::getExistingSingleton();
    GadgetDialog* dialog = shell ? shell->getMessageDialog() : nullptr;
    if (!dialog)
        return;
    dialog->popup(tr(questionKey), GadgetDialog::LayoutOkCancel);
    dialog->callerDelegate.connect(this, receiver);
}

void GadgetNetworkConfig::slotDeleteURL(int line) {
    askDelete(line, "delete-dropdown-url", &GadgetNetworkConfig::deleteURL);
}

void GadgetNetworkConfig::slotDeleteUser(int line) {
    askDelete(line, "delete-dropdown-user", &GadgetNetworkConfig::deleteUser);
}

// Only the answer 1 deletes. One address can stand in several stored logins, so all of them are
// fetched and compared: choosing "clinic" removes "clinic:ann" and "clinic:bob".
void GadgetNetworkConfig::deleteURL(int result) {
    PellixViewerLogic* viewerLogic = logic();
    if (result != 1 || !viewerLogic)
        return;
    // The line is read now: the lists may have been rebuilt since the question.
    if (pendingDeleteIndex >= 0 && size_t(pendingDeleteIndex) < recentURLs.size()) {
        const String chosen = recentURLs[size_t(pendingDeleteIndex)];
        Vector<String> logins;
        viewerLogic->getRecentlyURLsAndUsers(logins);
        for (const String& login : logins) {
            String address, user;
            splitLogin(login, address, user);
            // The whole address has to match, so "clinic:8443:ann" survives the deletion of
            // "clinic".
            if (address == chosen)
                viewerLogic->deleteLocalLogin(login.c_str());
        }
    }
    updateDropdownItems();
    urlField->setText("");
    userField->setText("");
    postLayout();
    // The offered users depend on the address, which has just been emptied, so the lists are built
    // once more.
    updateDropdownItems();
}

void GadgetNetworkConfig::deleteUser(int result) {
    PellixViewerLogic* viewerLogic = logic();
    if (result != 1 || !viewerLogic)
        return;
    if (pendingDeleteIndex >= 0 && size_t(pendingDeleteIndex) < recentUsers.size()) {
        // Joins again what splitLogin took apart. recentUsers holds names for the address in the
        // field, so "clinic:8443" and "ann" give the stored login "clinic:8443:ann". Other users
        // of that address are kept.
        const String login = urlField->m_content + ":" + recentUsers[size_t(pendingDeleteIndex)];
        viewerLogic->deleteLocalLogin(login.c_str());
    }
    updateDropdownItems();
    userField->setText("");
    postLayout();
    updateDropdownItems();
}

// Splits at the last colon so that a port stays with the address: "clinic:8443:ann" gives
// "clinic:8443" and "ann". Without a colon both parts get the whole text, and "clinic:" gives an
// empty user.
void GadgetNetworkConfig::splitLogin(const String& login, String& address, String& user) {
    const size_t colon = login.rfind(':');
    if (colon == String::npos) {
        address = login;
        user = login;
        return;
    }
    address = login.substr(0, colon);
    user = login.substr(colon + 1);
}

// Rebuilds both lists and lastUserName from the stored logins. With "clinic" in the field, the
// logins "clinic:ann", "clinic:bob" and "ward:eve" give the addresses clinic and ward, the users
// ann and bob, and ann as the last user. Without a logic all of them end up empty.
void GadgetNetworkConfig::updateDropdownItems() {
    Vector<String> logins;
    if (PellixViewerLogic* viewerLogic = logic())
        viewerLogic->getRecentlyURLsAndUsers(logins);
    recentURLs.clear();
    recentUsers.clear();
    lastUserName.clear();
    const String demo = PellixViewerLogic::getDemoServer();
    String address, user;
    for (const String& login : logins) {
        splitLogin(login, address, user);
        // The demo server is not offered as a recent address, as it has its own button. Where none
        // is named, this skips only logins with an empty address.
        if (address == demo)
            continue;
        if (address == urlField->m_content && !user.empty()) {
            recentUsers.push_back(user);
            // The first match wins, so the order in which the logic returns the logins decides.
            if (lastUserName.empty())
                lastUserName = user;
        }
        if (std::find(recentURLs.begin(), recentURLs.end(), address) == recentURLs.end())
            recentURLs.push_back(address);
    }
    urlField->setDropdownContents(recentURLs);
    userField->setDropdownContents(recentUsers);
}

// Cycles through eight pictures, numbered 0 to 7: after ten full frame times the index is 10 % 8 =
// 2.
String GadgetNetworkConfig::progressIconName(uint32_t ms) {
    return String::format("icon-progress-anim-%d.png", int((ms / ProgressFrameTime) % 8));
}

void GadgetNetworkConfig::onRender(Renderer* r) {
    // Resetting these here lets the next attempt start its waiting time from zero and set text and
    // icon afresh.
    if (!connecting) {
        connectingSince = 0;
        m_statusKey = nullptr;
        m_progressFrame = -1;
        // Drawn, so the screen is up: typing goes to the password the logic asked for.
        if (askForPassword && passwordField->isActive()) {
            // Cleared before the keyboard opens, so one request opens it once and not on every
            // frame.
            askForPassword = false;
            passwordField->showKeyboard();
        }
    } else if (System* system = internal::g_system) {
        // The same calculation as in progressIconName, done first so that the sprite is looked up
        // only when the picture changes.
        const int frame = int((system->stepStartTime / ProgressFrameTime) % 8);
        if (frame != m_progressFrame) {
            m_progressFrame = frame;
            statusLabel->m_icon->m_sprite = sprite(progressIconName(system->stepStartTime).c_str());
            statusLabel->m_icon->m_visible = true;
        }
        const uint32_t now = system->getTime();
        // Full frames keep coming while the icon turns.
        system->changeStamp = now;
        // Zero means that the wait has not been timed yet; the first frame drawn in this state
        // starts it.
        if (connectingSince == 0)
            connectingSince = now;
        // Up to and including CheckServerAfter the text says that it is connecting; after that it
        // suggests checking the connection.
        const char* key =
            now - connectingSince <= CheckServerAfter ? "connecting" : "check-server-connection";
        // Compares pointers, not text, so m_statusKey may only hold null or one of these literals.
        // This keeps translating and capitalising out of the ordinary frame.
        if (key != m_statusKey) {
            m_statusKey = key;
            // The current sprite is passed along so that the new text does not drop the turning
            // icon.
            statusLabel->setContent(String(tr(key)).utf8_capitalize().c_str(),
                                    statusLabel->m_icon->m_sprite.get());
        }
    }
    Gadget::onRender(r);
}

// Works from top to bottom: the state, the visible parts, the size of the occupied rectangle, then
// the rows inside it. The number of rows k must agree with the branch that places them below.
void GadgetNetworkConfig::onLayout() {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    const float a = theme ? float(theme->m_sizeA) : 0.0f;
    const float b = theme ? float(theme->m_sizeB) : 0.0f;
    const float m = theme ? float(theme->m_minSide) : 0.0f;
    const Rect bounds = m_bounds;
    const float width = bounds.rightBottom.x - bounds.leftTop.x;
    const float height = bounds.rightBottom.y - bounds.leftTop.y;

    // 1. The state.
    connecting = localDetail != LoginStatusDetail::Locked && isProgressDetail(remoteDetail);

    // 2. Which parts show. Without an address the login button signs in to the demo server:
    // it shows only while the installation names one.
    const bool hasAddress = !urlField->m_content.empty();
    const bool demoServer = !PellixViewerLogic::getDemoServer().empty();
    const bool demo = !hasAddress && demoServer;
    // The address field's hint offers it as the other way only beside the demo button.
    const char* hint = tr(demoServer ? "or-connect-to" : "enter-server-address");
    // Only a real change posts a layout of the field, so repeated layouts of the form do not keep
    // causing new ones.
    if (urlField->m_hintText != hint) {
        urlField->m_hintText = hint;
        urlField->m_hintTextEditing = hint;
        urlField->postLayout();
    }
    urlField->setActive(!connecting);
    loginButton->setActive(!connecting && (hasAddress || demo));
    cancelButton->setActive(connecting);
    statusLabel->setActive(connecting);
    const bool credentials = !connecting && hasAddress;
    userField->setActive(credentials);
    passwordField->setActive(credentials);
    // slotOk would send these along to the demo server, so they must not outlast the address.
    // While connecting they are left alone.
    if (!connecting && !hasAddress) {
        userField->setText("");
        passwordField->setText("");
    }

    // 3. to 6. The occupied rectangle.
    const float w = std::min(width - a, 0.9f * m);
    const bool split = w >= 14 * a;
    const int k = connecting ? 1 : !hasAddress ? (demo ? 2 : 1) : split ? 3 : 4;
    float g;
    // One row has no gap to share out, and k - 1 would divide by zero. The value still counts: it
    // separates the status text from the cancel button and a failure reason from the row above.
    if (k == 1)
        g = height > a ? b : 0;
    else
        g = std::max(0.0f, std::min(b, (height - k * a) / float(k - 1)));
    // The reason of a failure stands under the rows of the form.
    const float reason = connecting ? 0 : failureHeight(w);
    failureText->m_visible = reason > 0;
    // Three rows with a = 40 and g = 10 take 140; a reason 30 high adds its own gap and makes it
    // 180. The whole block is then centred.
    const float fh = k * a + (k - 1) * g + (reason > 0 ? g + reason : 0);
    const float fx0 = bounds.leftTop.x + (width - w) / 2;
    const float fy0 = bounds.leftTop.y + (height - fh) / 2;
    const Rect f = rect(fx0, fy0, fx0 + w, fy0 + fh);
    m_layoutBounds = f;

    if (connecting) {
        // The button keeps its fixed width at the right and the status text gets what is left.
        cancelButton->setBounds(
            rect(f.rightBottom.x - ButtonWidthA * a, f.leftTop.y, f.rightBottom.x, f.leftTop.y + a));
        statusLabel->setBounds(
            rect(f.leftTop.x, f.leftTop.y, f.rightBottom.x - ButtonWidthA * a - g, f.rightBottom.y));
    } else if (!hasAddress && demo) {
        placeDemoRows(f, a, b, g);
    } else if (!hasAddress) {
        urlField->setBounds(rect(f.leftTop.x, f.leftTop.y, f.rightBottom.x, f.leftTop.y + a));
    } else {
        placeFormRows(f, a, g, split);
    }
    // Measured from the bottom of f, whose height already includes the reason, so it lies below
    // the rows.
    if (reason > 0)
        failureText->setBounds(rect(f.leftTop.x, f.rightBottom.y - reason, f.rightBottom.x, f.rightBottom.y));
}

// The wrap width has to be set before measuring, as it determines the number of lines. It is kept
// at 1 or more because w can be zero, for instance without a theme. Rounding up keeps the last
// line whole.
float GadgetNetworkConfig::failureHeight(float width) {
    if (failureText->getText().empty())
        return 0;
    failureText->setWordWrap(std::max(1, int(width)));
    return std::ceil(failureText->getActualSize().y);
}

// The button first gets the whole rectangle and is laid out at once, because its text size is
// needed right here to find the final bounds.
void GadgetNetworkConfig::placeDemoRows(const Rect& f, float a, float b, float g) {
    loginButton->setContent(tr("demoserver"), nullptr);
    loginButton->setBounds(f);
    loginButton->validateLayout();
    const Float2 text = loginButton->m_text->getActualSize();
    // With a = 40 and b = 10, a text 24 high keeps the button at 40, and one of 30 or more raises
    // it to 70.
    const float h = text.y >= a - b ? 2 * a - b : a;
    float x0 = f.leftTop.x, x1 = f.rightBottom.x;
    // Narrowed to the text plus a and centred: in a row from 0 to 540, a text 160 wide gives a
    // button from 170 to 370. A text too wide for that leaves the button at full width.
    if (x1 - x0 > a + text.x) {
        const float c = (x0 + x1) / 2;
        x0 = c - (a + text.x) / 2;
        x1 = c + (a + text.x) / 2;
    }
    const float y0 = f.leftTop.y;
    loginButton->setBounds(rect(x0, y0, x1, y0 + h));
    urlField->setBounds(rect(f.leftTop.x, y0 + h + g, f.rightBottom.x, y0 + h + g + a));
}

void GadgetNetworkConfig::placeFormRows(const Rect& f, float a, float g, bool split) {
    // The demo layout puts a text on this same button, so the icon has to be restored here.
    loginButton->setContent(nullptr, sprite("icon-login.png"));
    const float x0 = f.leftTop.x, x1 = f.rightBottom.x;
    urlField->setBounds(rect(x0, f.leftTop.y, x1, f.leftTop.y + a));
    float y = f.leftTop.y + a + g;
    if (split) {
        // Each field gives up half the gap: from 0 to 600 with g = 10 they span 0 to 295 and 305
        // to 600.
        const float c = (x0 + x1) / 2;
        userField->setBounds(rect(x0, y, c - g / 2, y + a));
        passwordField->setBounds(rect(c + g / 2, y, x1, y + a));
    } else {
        userField->setBounds(rect(x0, y, x1, y + a));
        // This extra step makes the login button the fourth row instead of the third, matching k
        // in onLayout.
        y += a + g;
        passwordField->setBounds(rect(x0, y, x1, y + a));
    }
    y += a + g;
    loginButton->setBounds(rect(x1 - ButtonWidthA * a, y, x1, y + a));
}

} // namespace qen
