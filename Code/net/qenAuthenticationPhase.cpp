// qen::AuthenticationPhase: acceptance by expected ID, the handler of each port-0 message of the
// phase for the calling and the serving role, the success step, and the poll of the external
// password check.
#include "net/qenAuthenticationPhase.h"

#include "core/system/qenLogging.h"
#include "core/system/qenSystem.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenObject.h"
#include "core/types/qenPacket.h"
#include "crypto/qenSRPClient.h"
#include "net/qenClientUserTable.h"
#include "net/qenExternalUserDirectory.h"
#include "net/qenHost.h"
#include "net/qenPeer.h"
#include "net/qenRootClient.h"
#include "net/qenRootProtocol.h"
#include "net/qenRootService.h"
#include "net/qenSRPProtocol.h"
#include "net/qenServerUserTable.h"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace qen {

namespace {

namespace Root = RootProtocol;
namespace SRP = SRPProtocol;

// The IDs the phase handles; anything else that is expected has no handler.
enum : int16_t {
    // packetReceived compares incoming IDs with these numbers, so they must match what the peer
    // sends. Both roles share the list, and expectedPacketID decides which one may arrive: in the
    // SRP exchange the calling side waits for 10001 and then 10003, the serving side for 10000 or
    // 10010, then 10002, then 10005.
    IdHostAuthentication = 1,
    IdUserMessage = 11,
    IdHostInformation = 20,
    IdHostExtensions = 21,
    IdSelectAuthentication = 22,
    IdInformUserGUID = 23,
    IdInformExistingDeviceGUID = 24,
    IdAssignDeviceGUID = 25,
    IdExternalPassword = 26,
    IdUserA = 10000,
    IdSaltB = 10001,
    IdM = 10002,
    IdHAMK = 10003,
    IdAuthAck = 10005,
    IdUserDeviceA = 10010,
};

// receiveM and receiveHAMK each take two pieces of Peer::LinkKeyBytes from a buffer of this size.
// With a smaller buffer the second memcpy would read past its end.
constexpr unsigned SessionKeyBytes = SRPClient::SessionKeyLength;
static_assert(SessionKeyBytes == 2 * Peer::LinkKeyBytes, "the session key splits into the two link keys");

// Text passed to mute beside the code of the same name, from two places: receiveUserA when a PIN
// login finds a password verifier already stored, and managePasswordCheck once the transferred
// password is verified.
const char* const ReconnectWithoutPin = "Please reconnect without PIN";

// A text member without the error line that Packet::getString writes for an empty one: a missing
// text reads as empty.
String textOf(Packet* packet, const char* name) {
    unsigned bytes = 0;
    const unsigned char* data = packet->getBuffer(name, bytes);
    if (!data)
        return String();
    // The text ends at the first NUL or, without one, at the end of the member, so an unterminated
    // member is not read beyond its length. The five bytes a, b, 0, c, 0 give "ab".
    const void* end = std::memchr(data, 0, bytes);
    const size_t length = end ? size_t(static_cast<const unsigned char*>(end) - data) : bytes;
    return String(reinterpret_cast<const char*>(data), length);
}

// A missing member leaves the default GUID, the value isZero tests for.
// receiveInformExistingDeviceGUID relies on this: an absent device GUID is handled like an unknown
// device.
GUID guidOf(Packet* packet, const char* name) {
    GUID guid;
    if (const void* bytes = packet->singleGet(name, typeid(GUID)))
        std::memcpy(guid.data(), bytes, GUID::Size);
    return guid;
}

void setGUID(Packet* packet, const char* name, const GUID& guid) {
    packet->set(name, guid.data(), 1, typeid(GUID));
}

// Copies a nonce member of S2C_SaltB; a short member leaves zeros.
void copyNonce(Packet* packet, const char* name, unsigned char (&nonce)[Peer::LinkNonceBytes]) {
    std::memset(nonce, 0, sizeof nonce);
    const ConstByteSpan bytes = packet->getBuffer(name);
    // The smaller of the two lengths bounds the copy, so a member longer than Peer::LinkNonceBytes
    // is cut instead of running over the array.
    if (bytes.data)
        std::memcpy(nonce, bytes.data, std::min<unsigned>(bytes.length, sizeof nonce));
}

bool isZero(const GUID& guid) {
    return guid == GUID();
}

// Extends a copy and leaves the parent key as it was, so one key can serve for several children.
// Calls nest for deeper paths, as in receiveHostInformation, which reads "deviceName" below
// "lastHostInformation" below the device.
Item child(const Item& key, const char* name) {
    Item result = key;
    result.addString(name);
    return result;
}

// False means either that nothing is stored under the key or that the first stored element does
// not decode as a string. The callers here ignore the result and pass in an empty string, so a
// missing value reads as empty text.
bool readString(const Item& key, String& value) {
    const Item* stored = key.fetch();
    int pos = 0;
    return stored && stored->decodeElementAsString(pos, value);
}

// For secrets. The zeroing has to come before clear(), while size() still covers the characters,
// and explicit_bzero is used because a plain memset on memory that is not read again may be
// optimised away.
void wipe(String& text) {
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

// An owned copy of an item that views a packet's bytes.
Item ownedCopy(const Item& view) {
    // The peer keeps the preamble and the extensions after their handler has returned, so they
    // cannot go on pointing into the packet that brought them.
    Item item;
    item.setData(view.data(), view.length());
    return item;
}

// Two digits per byte, high half first: the bytes 10 and 255 give "0AFF". The text can be a device
// password, and reserving its full length first avoids regrowth that would leave partial copies in
// released memory.
String hexUpper(const unsigned char* bytes, unsigned length) {
    static const char digits[] = "0123456789ABCDEF";
    String text;
    text.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

} // namespace

// A peer without a host gets two null tables, which several handlers test for. Both table
// initialisers read m_host, so it must stay declared before them in the class, since members are
// initialised in declaration order.
AuthenticationPhase::AuthenticationPhase(RootService& root, Peer* peer)
    : m_root(root)
    , m_peer(peer)
    , m_host(peer->getHost())
    , m_userTable(m_host ? m_host->getUserTable() : nullptr)
    , m_clientUserTable(m_host ? m_host->getClientUserDB() : nullptr) {}

// Aborts the attempt but does not stop the code that called it, so handlers leave with "return
// fail(...)". Anything placed after a bare call would still run on an aborted peer.
void AuthenticationPhase::fail(const String& reason) {
    m_peer->abortAuthentication(reason.c_str(), true);
}

// Port 0 is a condition of the other end: its packetReceived aborts on any other destination port,
// even when the ID is the expected one.
void AuthenticationPhase::send(Packet* packet) {
    packet->setDestinationPort(0);
    packet->setSourcePort(0);
    m_peer->sendPacket(packet, false);
}

// The role follows from who opened the connection: the side that was called serves, the side with
// the outgoing connection calls.
bool AuthenticationPhase::isServing() const {
    return !m_peer->isOutgoing();
}

// Lets one ID through at a time, the one in expectedPacketID, and the handlers move that value on
// as the exchange proceeds. UserMessage is the exception and is accepted at any step, so the other
// side can break off with a reason. While 10002 is expected, a packet with ID 10000 aborts the
// attempt and 11 does not.
void AuthenticationPhase::packetReceived(Packet* packet) {
    const short port = packet->getDestinationPort();
    const int16_t id = packet->getID();
    if (port != 0 || (id != IdUserMessage && id != m_peer->expectedPacketID)) {
        QEN_LOG_WARNING << m_peer->asLogTag() << "inexpected packet received port=" << port
                        << " packetID=" << id << " expected=" << m_peer->expectedPacketID;
        m_peer->abortAuthentication("inexpected packet received", true);
        return;
    }
    switch (id) {
    case IdHostAuthentication:
        return receiveHostAuthentication(packet);
    case IdUserMessage:
        return receiveUserMessage(packet);
    case IdHostInformation:
        return receiveHostInformation(packet);
    case IdHostExtensions:
        return receiveHostExtensions(packet);
    case IdSelectAuthentication:
        return receiveSelectAuthentication(packet);
    case IdInformUserGUID:
        return receiveInformUserGUID(packet);
    case IdInformExistingDeviceGUID:
        return receiveInformExistingDeviceGUID(packet);
    case IdAssignDeviceGUID:
        return receiveAssignDeviceGUID(packet);
    case IdExternalPassword:
        return receiveExternalPassword(packet);
    case IdUserA:
        return receiveUserA(packet);
    case IdSaltB:
        return receiveSaltB(packet);
    case IdM:
        return receiveM(packet);
    case IdHAMK:
        return receiveHAMK(packet);
    case IdAuthAck:
        return receiveAuthAck(packet);
    case IdUserDeviceA:
        return receiveUserDeviceA(packet);
    default:
        QEN_LOG_WARNING << m_peer->asLogTag() << "invalid packet received in authentication phase id=" << id;
        m_peer->abortAuthentication("invalid packet received", true);
    }
}

// --- Options ---

void AuthenticationPhase::receiveHostAuthentication(Packet* packet) {
    // The packet handlers all begin with this test against their template and read members only
    // after it has passed. A new handler should keep that order.
    if (!packet->fit(Root::HostAuthentication))
        return fail("invalid HostAuthentication packet");
    m_peer->preambleItem = ownedCopy(packet->getItem("preamble"));
    // Pairs of strings, key then value; unknown keys are skipped with their value.
    const Item& preamble = m_peer->preambleItem;
    // The decode calls advance pos. A preamble of "lang", "de", "x", 5 sets the language from the
    // first pair and skips the 5 after the unknown "x". A key that does not decode, or an unknown
    // key without a value, ends the loop quietly, while "lang" without a string value fails the
    // attempt.
    int pos = 0;
    while (pos < int(preamble.length())) {
        String key;
        if (!preamble.decodeElementAsString(pos, key))
            break;
        if (key == "lang") {
            String language;
            if (!preamble.decodeElementAsString(pos, language))
                return fail("invalid HostAuthentication packet, preamble broken");
            // Kept for requestPIN, which picks the translation of its explanation by this
            // language.
            m_peer->remoteLanguage = language;
        } else if (pos >= int(preamble.length()) || preamble.decodeSkipElement(pos) < 0) {
            break;
        }
    }
    Vector<String> options;
    packet->getStringList("authOptions", options);
    // The message is handled in both roles, but the choice belongs to the calling side. The
    // serving side ignores the options it was sent and waits to be told the selection.
    if (isServing()) {
        m_peer->expectedPacketID = IdSelectAuthentication;
        return;
    }
    selectOption(options);
}

// Turns the configured mode into one option and gives up if the peer did not offer it; there is no
// fallback to another kind of login. Except for guests, the selection and the first SRP message
// leave back to back, without waiting for an answer in between.
void AuthenticationPhase::selectOption(const Vector<String>& options) {
    auto offered = [&options](const char* option) {
        return std::find(options.begin(), options.end(), String(option)) != options.end();
    };
    // Each mode sets both pointers together, so the error text fits the option that was looked
    // for. The default branch returns, so neither is null below.
    const char* option = nullptr;
    const char* missing = nullptr;
    switch (m_peer->authenticationMode) {
    case Peer::ModeGuest:
        option = Root::AuthGuest;
        missing = "peer offers no guest login";
        break;
    case Peer::ModePassword:
        option = Root::AuthSRP;
        missing = "peer offers no authenticated login";
        break;
    case Peer::ModeToken:
        option = Root::AuthToken;
        missing = "peer has no authenticated login";
        break;
    case Peer::ModePasswordSyncByPin:
        option = Root::AuthSyncPassByPin;
        missing = "peer offers no authenticated login with PIN";
        break;
    default:
        return fail("internal error");
    }
    if (!offered(option))
        return fail(missing);

    // Has to leave before the first SRP message: the serving side accepts 10000 or 10010 only
    // after receiveSelectAuthentication has set it as the expected ID.
    SmartPointer<Packet> selection(new Packet(Root::SelectAuthentication, 0));
    selection->setString("authType", option);
    send(selection.get());
    // A guest has nothing to prove, so the SRP exchange and the switch to encryption that ends it
    // are skipped, and the next packet expected is InformUserGUID.
    if (m_peer->authenticationMode == Peer::ModeGuest)
        return successful();

    // The peer is given the client because its state is needed again in receiveSaltB and
    // receiveHAMK, which fetch it from there.
    SmartPointer<SRPClient> client(new SRPClient);
    m_peer->setSRPClient(client.get());
    SmartPointer<Packet> first;
    switch (m_peer->authenticationMode) {
    case Peer::ModePassword:
        first = client->step1_setUserPass(m_peer->login.c_str(), m_peer->password.c_str());
        break;
    case Peer::ModeToken:
        // In token mode the account is named by user and device GUID instead of a login name, and
        // the password is checked against the device's own verifier. The other end handles this
        // first message in receiveUserDeviceA.
        first =
            client->step1_setUserDevicePass(m_peer->userGUID, m_peer->deviceGUID, m_peer->password.c_str());
        break;
    default:
        // The PIN takes the place of the password: the password itself leaves only enciphered.
        first = client->step1_setUserPass(m_peer->login.c_str(), m_peer->pin.c_str());
        break;
    }
    if (!first)
        return fail("SRP client step1 fail");
    send(first.get());
    m_peer->expectedPacketID = IdSaltB;
}

void AuthenticationPhase::receiveSelectAuthentication(Packet* packet) {
    if (!packet->fit(Root::SelectAuthentication))
        return fail("invalid SelectAuthentication packet");
    // The peer can name any string, so each branch tests again that the host supports that kind of
    // login. A known option whose condition does not hold falls through to the refusal at the end,
    // for example PIN synchronisation on a host without an external directory.
    const String type = textOf(packet, "authType");
    const bool directory = m_host && m_host->getExternalUserDirectorySynchronization();
    if (type == Root::AuthGuest && m_host && m_host->supportsGuests()) {
        m_peer->selectGuestAccount();
        // The selection gives no result here, so isGuest is what tells whether a guest account was
        // found.
        if (!m_peer->isGuest())
            return fail("can not find 'guest' account");
        return successful();
    }
    if (type == Root::AuthSRP && m_userTable) {
        m_peer->expectedPacketID = IdUserA;
        return;
    }
    if (type == Root::AuthSyncPassByPin && m_userTable && directory) {
        // Steers two later steps: receiveUserA may then use the PIN verifier, and successful()
        // waits for the external password instead of starting the GUID exchange.
        m_peer->syncPassByPin = 1;
        m_peer->expectedPacketID = IdUserA;
        return;
    }
    if (type == Root::AuthToken && m_host && m_host->supportsTokenLogin()) {
        m_peer->expectedPacketID = IdUserDeviceA;
        return;
    }
    // "SRP6A-AES256-OPTIONALPIN" is offered to old callers but never accepted.
    fail("client selected a non-offered authentication");
}

// --- SRP-6a, serving side ---

void AuthenticationPhase::receiveUserA(Packet* packet) {
    if (!packet->fit(SRP::C2S_UserA))
        return fail("invalid C2S_UserA packet");
    if (!m_userTable)
        return fail("peer sends authentication, although none required");
    const String login = textOf(packet, "user");
    // Guests come in through the guest option, which has no SRP exchange. Naming that account here
    // is refused before the user table is searched.
    if (login == "guest")
        return fail("explicit guest login not supported");
    Item entry;
    String error;
    if (!m_userTable->userFind(login.c_str(), entry, error))
        return fail("can not find user login in database, " + Peer::escapeForLog(error));
    // Tested before a verifier is loaded, so a disabled login is turned away without being sent a
    // salt.
    if (m_userTable->entryIsDisabled(entry))
        return fail("login is disabled");
    // Must be set before requestPIN and startSRPServer, which read the user entry from the peer
    // and not from a parameter.
    m_peer->setServerUserItem(entry);
    m_peer->loginName = login;

    // An external user with a directory has four outcomes. With a stored password verifier, a
    // plain login goes on and a PIN login is suspended with the request to reconnect without PIN.
    // Without one, a PIN login uses the PIN verifier if there is one, and otherwise requestPIN
    // suspends the attempt. Other users need a password verifier or fail.
    SmartPointer<SRPServer::UserRecord> record;
    // m_host needs no test of its own: the constructor takes m_userTable from it, and a null table
    // has been refused above.
    ExternalUserDirectory* directory = m_host->getExternalUserDirectorySynchronization();
    if (directory && m_userTable->entryIsExternal(entry)) {
        record = m_userTable->userGetVerifier(entry, error);
        if (m_peer->syncPassByPin) {
            if (record) {
                QEN_LOG_INFO << m_peer->asLogTag()
                             << "[AUTH.SUSPEND] authentication suspended: need reconnect with password";
                m_peer->mute(AuthenticationCode::ReconnectWithoutPin, ReconnectWithoutPin, nullptr);
                return;
            }
            record = m_userTable->userGetPINVerifier(m_peer->serverUserGUID);
            // Remembered so that receiveM can tell a wrong PIN from a wrong password and count the
            // failure against the PIN.
            m_peer->pinVerifierInUse = record != nullptr;
        }
        if (!record)
            return requestPIN();
    } else {
        record = m_userTable->userGetVerifier(entry, error);
        if (!record)
            return fail("can not retrieve SRP verifier from database, " + error);
    }
    startSRPServer(packet, record.get());
}

void AuthenticationPhase::requestPIN() {
    const GUID& user = m_peer->serverUserGUID;
    const String& language = m_peer->remoteLanguage;
    ExternalUserDirectory* directory = m_host->getExternalUserDirectorySynchronization();
    // An active PIN is kept, so repeated attempts neither replace it nor send another mail. The
    // explanation for the user is still built and sent each time.
    if (!m_userTable->userHasActivePIN(user)) {
        m_userTable->userCreatePIN(user, language.c_str());
        if (directory->sendsPINsByEmail())
            directory->sendPIN(user);
    }
    String detail;
    if (!directory->sendsPINsByEmail()) {
        detail = Object::tr_l(language.c_str(), "ask-admin-for-pin");
    } else {
        String address;
        String error;
        const Item& entry = m_peer->serverUserItem;
        // The external address is looked up only when the entry's own address is missing or empty.
        // If that lookup fails too, address is cleared so that the test below sees a plain empty
        // string.
        if ((!m_userTable->entryGetEmailAddress(entry, address, error) || address.empty()) &&
            !m_userTable->entryGetExternalEmailAddress(entry, address, error))
            address.clear();
        if (address.empty()) {
            QEN_LOG_WARNING
                << m_peer->asLogTag()
                << "User wants to log in with LDAP account but no email address is stored to send PIN.";
            detail = Object::tr_l(language.c_str(), "email-address-not-found-for-pin");
        } else {
            detail = Object::tr_l(language.c_str(), "email-sent-with-pin");
            detail.replace_all("{0}", address.c_str());
        }
    }
    QEN_LOG_INFO << m_peer->asLogTag()
                 << "[AUTH.SUSPEND] authentication suspended: need PIN login from client";
    m_peer->mute(AuthenticationCode::PinLoginRequired, "Please update app to login", detail.c_str());
}

void AuthenticationPhase::receiveUserDeviceA(Packet* packet) {
    if (!packet->fit(SRP::C2S_UserDeviceA))
        return fail("invalid C2S_UserDeviceA packet");
    if (!m_host || !m_host->supportsTokenLogin())
        return fail("peer sends token login, although not allowed");
    // Token counterpart of receiveUserA. The user is found by GUID, so the login name has to be
    // read back from the entry, and the verifier belongs to one device, so the user's own password
    // plays no part. No PIN or directory is involved.
    Item entry;
    String error;
    if (!m_userTable->userFind(guidOf(packet, "userGUID"), entry, error))
        return fail("can not find userGUID in database, " + error);
    m_peer->setServerUserItem(entry);
    String login;
    if (!m_userTable->userGetLoginName(entry, login, error))
        return fail("can not retrieve login from database, " + error);
    m_peer->loginName = login;
    if (m_userTable->entryIsDisabled(entry))
        return fail("login is disabled");
    SmartPointer<SRPServer::UserRecord> record =
        m_userTable->userGetDeviceVerifier(entry, guidOf(packet, "deviceGUID"), error);
    if (!record)
        return fail("can not retrieve SRP device verifier from database, " + error);
    startSRPServer(packet, record.get());
}

// Common end of the password, PIN and device logins. They differ only in the record passed in;
// from here on the exchange is the same for all three.
void AuthenticationPhase::startSRPServer(Packet* packet, SRPServer::UserRecord* record) {
    SmartPointer<SRPServer> server(new SRPServer);
    // Held by the peer until the caller's proof arrives in receiveM, which continues with the same
    // object.
    m_peer->setSRPServer(server.get());
    SmartPointer<Packet> reply = server->step1_setUserA_getSaltB(packet, record);
    if (!reply)
        return fail("SRP server step1 fail");
    // The reply carries both nonces, and each side takes them crosswise. The serving side receives
    // with "nounceC" and sends with "nounceS"; receiveSaltB assigns them the other way round, so
    // one side's send nonce is the other's receive nonce.
    copyNonce(reply.get(), "nounceC", m_peer->receiveNonce);
    copyNonce(reply.get(), "nounceS", m_peer->sendNonce);
    // A missing level and one that does not decode as an integer both end as 0. The reset after a
    // failed decode keeps a partly written value from being used.
    int64_t level = 0;
    if (const Item* stored = child(m_peer->serverUserItem, "adminLevel").fetch()) {
        int pos = 0;
        if (!stored->decodeElementAsInteger(pos, level))
            level = 0;
    }
    m_peer->adminLevel = int32_t(level);
    send(reply.get());
    m_peer->expectedPacketID = IdM;
}

void AuthenticationPhase::receiveM(Packet* packet) {
    if (!packet->fit(SRP::C2S_M))
        return fail("invalid C2S_M packet");
    // Present from startSRPServer until the proof has been accepted; it is dropped below, so the
    // finished exchange cannot be continued.
    SRPServer* server = m_peer->getSRPServer();
    if (!server)
        return fail("no SRP server");
    // Read only after the null test on reply, because the key has meaning only when the proof was
    // accepted.
    unsigned char key[SessionKeyBytes];
    SmartPointer<Packet> reply = server->step2_setM_getHAMK(packet, key);
    if (!reply) {
        // A wrong PIN counts against it: a few guesses, and it is gone.
        if (m_peer->pinVerifierInUse && m_userTable)
            m_userTable->userRecordPINFailure(m_peer->serverUserGUID);
        return fail("SRP server step2 fail");
    }
    // The server sends with K[0..31] and receives with K[32..63].
    std::memcpy(m_peer->sendKey, key, Peer::LinkKeyBytes);
    std::memcpy(m_peer->receiveKey, key + Peer::LinkKeyBytes, Peer::LinkKeyBytes);
    // Must follow both copies, after which the peer holds the only needed halves. The local array
    // is not read again, so an ordinary memset could be optimised away.
    explicit_bzero(key, sizeof key);
    m_peer->setSRPServer(nullptr);
    // S2C_HAMK is queued before the switch, so it leaves in clear; nothing follows it until the
    // caller's first enciphered packet has come.
    send(reply.get());
    if (!m_peer->enableEncryption())
        return fail("can not enable encryption");
    m_peer->expectedPacketID = IdAuthAck;
}

// Nothing is read from the packet; its arrival is what counts. It is the first one the caller
// sends enciphered, so reading it properly shows that both ends hold matching keys, and only then
// does the serving side start on identities.
void AuthenticationPhase::receiveAuthAck(Packet* packet) {
    if (!packet->fit(SRP::C2S_AUTHACK))
        return fail("invalid C2S_AUTHACK packet");
    successful();
}

// --- SRP-6a, calling side ---

void AuthenticationPhase::receiveSaltB(Packet* packet) {
    if (!packet->fit(SRP::S2C_SaltB))
        return fail("invalid S2C_SaltB packet");
    SRPClient* client = m_peer->getSRPClient();
    if (!client)
        return fail("no SRP client");
    // The mirror image of the assignment in startSRPServer: what the server sends with is what
    // this side receives with. Swapping the names on one side alone would leave the two directions
    // with different nonces.
    copyNonce(packet, "nounceS", m_peer->receiveNonce);
    copyNonce(packet, "nounceC", m_peer->sendNonce);
    SmartPointer<Packet> reply = client->step2_setSaltB_getM(packet);
    if (!reply)
        return fail("SRP client step2 fail");
    send(reply.get());
    m_peer->expectedPacketID = IdHAMK;
}

void AuthenticationPhase::receiveHAMK(Packet* packet) {
    if (!packet->fit(SRP::S2C_HAMK))
        return fail("invalid S2C_HAMK packet");
    SRPClient* client = m_peer->getSRPClient();
    if (!client)
        return fail("no SRP client");
    unsigned char key[SessionKeyBytes];
    // In SRP this message is the server's own proof that it knows the verifier. The key is used
    // only once that proof has been accepted, so the calling side does not enable encryption
    // towards a server that failed it.
    if (!client->step3_setHAMK(packet, key))
        return fail("SRP client step3 fail");
    // The caller receives with K[0..31] and sends with K[32..63].
    std::memcpy(m_peer->receiveKey, key, Peer::LinkKeyBytes);
    std::memcpy(m_peer->sendKey, key + Peer::LinkKeyBytes, Peer::LinkKeyBytes);
    explicit_bzero(key, sizeof key);
    m_peer->setSRPClient(nullptr);
    // Both directions are keyed before the first enciphered packet leaves: whatever the server
    // sends in answer is read enciphered.
    if (!m_peer->enableEncryption())
        return fail("can not enable encryption");
    SmartPointer<Packet> ack(new Packet(SRP::C2S_AUTHACK, 0));
    send(ack.get());
    successful();
}

// --- Identities ---

void AuthenticationPhase::successful() {
    // The calling side mostly waits. With PIN synchronisation it first sends the real password,
    // which is possible now because receiveHAMK has enabled encryption before coming here. It then
    // expects a UserMessage, since the serving side ends that attempt with a request to reconnect
    // and does not go on to the GUIDs.
    if (!isServing()) {
        if (m_peer->authenticationMode == Peer::ModePasswordSyncByPin) {
            SmartPointer<Packet> packet(new Packet(Root::ExternalPassword, 0));
            packet->setString("password", m_peer->password);
            send(packet.get());
            m_peer->expectedPacketID = IdUserMessage;
        } else {
            m_peer->expectedPacketID = IdInformUserGUID;
        }
        return;
    }
    // A login by PIN serves to transfer the password, so no user or device GUID is exchanged on
    // this path.
    if (m_peer->syncPassByPin) {
        m_peer->expectedPacketID = IdExternalPassword;
        return;
    }
    // From here the IDs run 23, 24, 25, 20, 21 for a user with a GUID when the caller keeps a user
    // table. Without that table the 25 is left out. With hasUserGUID 0 both 24 and 25 are left
    // out, and each side sends its host information at once.
    SmartPointer<Packet> inform(new Packet(Root::InformUserGUID, 0));
    if (!isZero(m_peer->serverUserGUID)) {
        setGUID(inform.get(), "userGUID", m_peer->serverUserGUID);
        inform->setInteger("hasUserGUID", 1);
        send(inform.get());
        m_peer->expectedPacketID = IdInformExistingDeviceGUID;
        return;
    }
    inform->setInteger("hasUserGUID", 0);
    send(inform.get());
    m_peer->getRootClient()->sendHostInformation();
    m_peer->expectedPacketID = IdHostInformation;
}

void AuthenticationPhase::receiveInformUserGUID(Packet* packet) {
    if (!packet->fit(Root::InformUserGUID))
        return fail("invalid InformUserGUID packet");
    RootClient* rootClient = m_peer->getRootClient();
    if (packet->getInteger("hasUserGUID") == 0) {
        rootClient->sendHostInformation();
        m_peer->expectedPacketID = IdHostInformation;
        return;
    }
    m_peer->setServerUserGUID(guidOf(packet, "userGUID"));
    // Without a local table there is nowhere to keep a device identity. hasDeviceGUID 0 tells the
    // serving side to assign none, so host information follows at once and AssignDeviceGUID is not
    // awaited.
    if (!m_clientUserTable) {
        SmartPointer<Packet> reply(new Packet(Root::InformExistingDeviceGUID, 0));
        reply->setInteger("hasDeviceGUID", 0);
        send(reply.get());
        rootClient->sendHostInformation();
        m_peer->expectedPacketID = IdHostInformation;
        return;
    }
    Item entry;
    String error;
    if (!m_clientUserTable->entryFind(m_peer->serverUserGUID, entry, error)) {
        if (!m_clientUserTable->userCreate(m_peer->serverUserGUID, entry, error))
            return fail("can not find/create local user in database, " + error);
        // Set before the signal goes out, so that a listener given the peer already finds the new
        // user's entry in it.
        m_peer->clientUserItem = entry;
        m_root.signalLocalUserCreated.send(m_peer);
    }
    m_peer->clientUserItem = entry;
    // Stays zero when no device GUID has been stored yet or the stored one does not decode.
    GUID device;
    if (const Item* stored = child(entry, "deviceGUID").fetch()) {
        int pos = 0;
        if (!stored->decodeElementAsGUID(pos, device))
            device = GUID();
    }
    SmartPointer<Packet> reply(new Packet(Root::InformExistingDeviceGUID, 0));
    setGUID(reply.get(), "deviceGUID", device);
    // Stays 1 even when the GUID is zero: it says that this side can keep a device identity, not
    // that it has one. The serving side answers a zero GUID by creating a new device.
    reply->setInteger("hasDeviceGUID", 1);
    send(reply.get());
    m_peer->expectedPacketID = IdAssignDeviceGUID;
}

void AuthenticationPhase::receiveInformExistingDeviceGUID(Packet* packet) {
    if (!packet->fit(Root::InformExistingDeviceGUID))
        return fail("invalid InformExistingDeviceGUID packet");
    RootClient* rootClient = m_peer->getRootClient();
    if (packet->getInteger("hasDeviceGUID") == 0) {
        rootClient->sendHostInformation();
        m_peer->expectedPacketID = IdHostInformation;
        return;
    }
    m_peer->setServerDeviceGUID(guidOf(packet, "deviceGUID"));
    // The device key below is built under this user entry, so there has to be one.
    if (m_peer->serverUserItem.isEmpty())
        return fail("deviceGUID exchange without server database");
    // The key is the user entry, then "devices", then the GUID. It takes the GUID as a parameter
    // because the key is built a second time when a new GUID replaces the one received.
    auto deviceItemOf = [this](const GUID& device) {
        Item item = child(m_peer->serverUserItem, "devices");
        item.addGUID(device);
        return item;
    };
    m_peer->deviceItem = deviceItemOf(m_peer->serverDeviceGUID);
    // A GUID that is not stored under this user is replaced, not adopted. If a caller names a
    // device that was deleted here, it gets a fresh identity and not its old one back.
    if (isZero(m_peer->serverDeviceGUID) || !m_peer->deviceItem.exists()) {
        System* system = internal::g_system;
        m_peer->setServerDeviceGUID(system ? system->generateGUID() : GUID());
        m_peer->deviceItem = deviceItemOf(m_peer->serverDeviceGUID);
        // Storing an empty value makes the key exist, so the same test succeeds at the next login.
        // It is done before the signals, so listeners find the device in place.
        m_peer->deviceItem.store(Item());
        m_root.signalDeviceCreated.send(m_peer);
        if (m_userTable)
            m_userTable->signalChanged.send();
    }
    const Item passwordKey = child(m_peer->deviceItem, "devicePassword");
    // The password is generated once per device; later logins are sent the stored one again.
    if (!passwordKey.exists()) {
        unsigned char bytes[DevicePasswordBytes];
        if (System* system = internal::g_system)
            system->secureRandomBytes(bytes, sizeof bytes);
        // Each random byte becomes two characters, so the text is twice DevicePasswordBytes long.
        String fresh = hexUpper(bytes, sizeof bytes);
        explicit_bzero(bytes, sizeof bytes);
        Item value;
        value.addString(fresh);
        passwordKey.store(value);
        wipe(fresh);
    }
    // Read back from the store, so a new password and an existing one take the same path into the
    // packet.
    String devicePassword;
    readString(passwordKey, devicePassword);
    SmartPointer<Packet> assign(new Packet(Root::AssignDeviceGUID, 0));
    setGUID(assign.get(), "deviceGUID", m_peer->serverDeviceGUID);
    assign->setString("devicePassword", devicePassword);
    wipe(devicePassword);
    // Must leave before the host information: the caller expects 25 next and accepts 20 only after
    // receiveAssignDeviceGUID has run.
    send(assign.get());
    rootClient->sendHostInformation();
    m_peer->expectedPacketID = IdHostInformation;
}

void AuthenticationPhase::receiveAssignDeviceGUID(Packet* packet) {
    if (!packet->fit(Root::AssignDeviceGUID))
        return fail("invalid AssignDeviceGUID packet");
    m_peer->setServerDeviceGUID(guidOf(packet, "deviceGUID"));
    String devicePassword = textOf(packet, "devicePassword");
    const Item& entry = m_peer->clientUserItem;
    if (!entry.isEmpty()) {
        Item guidValue;
        guidValue.addGUID(m_peer->serverDeviceGUID);
        Item passwordValue;
        passwordValue.addString(devicePassword);
        // Brackets the two stores so that the GUID and the password belonging to it are written
        // together. A GUID kept with another device's password would not pass a later token login.
        entry.begin();
        child(entry, "deviceGUID").store(guidValue);
        child(entry, "devicePassword").store(passwordValue);
        entry.commit();
        // The Item holds its own bytes of the password, apart from devicePassword, so both are
        // zeroed. This waits until after the commit so that the stored value is complete.
        explicit_bzero(const_cast<uint8_t*>(passwordValue.data()), passwordValue.length());
    }
    wipe(devicePassword);
    m_peer->getRootClient()->sendHostInformation();
    m_peer->expectedPacketID = IdHostInformation;
}

// --- Password synchronisation by PIN ---

void AuthenticationPhase::receiveExternalPassword(Packet* packet) {
    if (!packet->fit(Root::ExternalPassword))
        return fail("invalid external password packet");
    // Clears the characters of an earlier password before the assignment gives the member new
    // text.
    wipe(m_peer->externalPassword);
    m_peer->externalPassword = textOf(packet, "password");
    // Refused before the directory is asked, because an LDAP server may accept a bind with an
    // empty password as unauthenticated, which would look like success.
    if (m_peer->externalPassword.empty())
        return fail("empty external password transferred");
    ExternalUserDirectory* directory = m_host ? m_host->getExternalUserDirectorySynchronization() : nullptr;
    String externalLogin;
    String error;
    if (m_peer->serverUserItem.isEmpty() || !m_userTable || !directory ||
        !m_userTable->entryGetExternalLogin(m_peer->serverUserItem, externalLogin, error))
        return fail("user has no external login");
    // The check runs on after this returns. The password stays in the peer meanwhile, because
    // managePasswordCheck still has to store it once it is verified.
    SmartPointer<ExternalUserDirectory::PasswordCheck> check =
        directory->startPasswordCheck(externalLogin.c_str(), m_peer->externalPassword.c_str());
    if (!check)
        return fail("external password verification failed");
    // The expected ID stays: the host's pump polls the check.
    m_peer->pendingPasswordCheck = check.get();
}

void AuthenticationPhase::managePasswordCheck() {
    // Meant to be called repeatedly: it returns at once when no check is pending or the check is
    // still running. The cast gives null for a null pointer, which covers the first case.
    auto* check = dynamic_cast<ExternalUserDirectory::PasswordCheck*>(m_peer->pendingPasswordCheck.get());
    if (!check)
        return;
    const int32_t state = check->getState();
    if (state == ExternalUserDirectory::PasswordCheck::Running)
        return;
    // Dropping the reference may destroy the check, so its state was copied beforehand and check
    // must not be used from here on. It also makes the next poll return at once, so a result is
    // handled once.
    m_peer->pendingPasswordCheck = nullptr;
    if (state != ExternalUserDirectory::PasswordCheck::Verified) {
        wipe(m_peer->externalPassword);
        return fail("external password verification failed");
    }
    QEN_LOG_INFO << m_peer->asLogTag()
                 << "[AUTH.SUSPEND] external password successfully transferred and verified";
    m_peer->mute(AuthenticationCode::ReconnectWithoutPin, ReconnectWithoutPin, nullptr);
    // The caller has been told to reconnect by now, and the result of storing affects just the
    // log. If nothing was stored, the next login without PIN finds no verifier and receiveUserA
    // asks for a PIN again.
    String error;
    if (m_userTable &&
        m_userTable->userSetPassword(m_peer->serverUserItem, m_peer->externalPassword.c_str(), error))
        QEN_LOG_INFO << m_peer->asLogTag() << "[AUTH.SUSPEND] external password stored succesfully";
    else
        QEN_LOG_ERROR << m_peer->asLogTag() << "[AUTH.FAIL] cannot store hash of external password"
                      << ", "
                      << "err"
                      << "=" << error;
    wipe(m_peer->externalPassword);
}

// --- Host information and the end of the phase ---

void AuthenticationPhase::receiveHostInformation(Packet* packet) {
    if (!packet->fit(Root::HostInformation))
        return fail("invalid HostInformation packet");
    m_peer->product = textOf(packet, "product");
    m_peer->version = textOf(packet, "version");
    m_peer->buildTags = textOf(packet, "buildTags");
    m_peer->deviceType = int32_t(packet->getInteger("deviceType"));
    m_peer->deviceId = textOf(packet, "deviceId");
    m_peer->deviceName = textOf(packet, "deviceName");
    // The serving side files the information under the device, the calling side under its local
    // user. When the entry in question is empty, as without a user table, the values stay in the
    // peer alone.
    if (isServing() && !m_peer->deviceItem.isEmpty()) {
        const Item information = child(m_peer->deviceItem, "lastHostInformation");
        // Must be read before storePacket overwrites it. The change signal then fires for a new
        // name, "desk" becoming "lab", but not when "desk" reports itself again. A first login
        // compares with empty text and so signals any non-empty name.
        String previousName;
        if (m_userTable)
            readString(child(information, "deviceName"), previousName);
        information.storePacket(packet);
        if (m_userTable && previousName != m_peer->deviceName)
            m_userTable->signalChanged.send();
    } else if (!isServing() && !m_peer->clientUserItem.isEmpty()) {
        child(m_peer->clientUserItem, "lastHostInformation").storePacket(packet);
    }
    m_peer->getRootClient()->sendHostExtensions();
    m_peer->expectedPacketID = IdHostExtensions;
}

void AuthenticationPhase::receiveHostExtensions(Packet* packet) {
    if (!packet->fit(Root::HostExtensions))
        return fail("invalid HostExtensions packet");
    // The extensions are in place before setReady ends the phase, so code that runs on readiness
    // can read them.
    m_peer->setExtensionsItem(ownedCopy(packet->getItem("extensions")));
    m_peer->setReady();
}

void AuthenticationPhase::receiveUserMessage(Packet* packet) {
    if (!packet->fit(Root::UserMessage))
        return fail("invalid UserMessage packet");
    const int32_t flags = int32_t(packet->getInteger("flags"));
    String message;
    // With this code the message is a list of strings and the second one is used. A list with
    // fewer than two entries leaves the message empty; other codes carry a single text.
    if (flags == int32_t(AuthenticationCode::PinLoginRequired)) {
        Vector<String> parts;
        packet->getStringList("message", parts);
        if (parts.size() >= 2)
            message = parts[1];
    } else {
        message = textOf(packet, "message");
    }
    // The text comes from the other side, so it is escaped before it goes into the log.
    QEN_LOG_INFO << m_peer->asLogTag() << "user message while authenticating received flags=" << flags
                 << " message=" << Peer::escapeForLog(message);
    // False for the two codes that ask the user to log in differently, true for the rest,
    // including 0.
    const bool inform = flags != int32_t(AuthenticationCode::PinLoginRequired) &&
                        flags != int32_t(AuthenticationCode::ReconnectWithoutPin);
    // Holds a reference for the rest of the function: the abort may release the last other one,
    // and m_peer is still used below.
    SmartPointer<Peer> keep(m_peer);
    m_peer->abortAuthentication("user message while authenticating", inform);
    // abortAuthentication has told of 2 "Authentication failed" already.
    if (flags != int32_t(AuthenticationCode::AuthenticationFailed))
        m_root.signalUserMessage.send(AuthenticationCode(flags), message.c_str());
    // Code 0 is a plain message. It is signalled like the others but leaves mutedCode and
    // mutedMessage untouched.
    if (flags != 0) {
        QEN_LOG_WARNING << m_peer->asLogTag() << "remotely muted";
        m_peer->mutedCode = AuthenticationCode(flags);
        m_peer->mutedMessage = message;
    }
}

} // namespace qen
