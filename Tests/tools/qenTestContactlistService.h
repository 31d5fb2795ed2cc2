// qen::test::TestContactlistService: the contact list service of the serving host for tests, kept
// in memory. Each user has a list of contacts (GUID, name, flags); every request of a contact
// list session is answered with the whole list of the connection's user. notifyContactsChanged
// sends the root notification "pellix.contacts_changed" to every subscription of a user, as the
// server does when a list changes. Header-only, so the test server and the tests share it.
#pragma once

#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenPeer.h"
#include "net/qenRootProtocol.h"
#include "net/qenRootService.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "sync-repo/qenContactlistClient.h"
#include "sync-repo/qenContactlistProtocol.h"
#include "tools/qenTestRootNotification.h"

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace qen::test {

class TestContactlistService : public Service {
    QEN_OBJECT(TestContactlistService)

public:
    static constexpr const char* ContactsChanged = "pellix.contacts_changed";

    struct Contact {
        GUID userGUID;
        std::string userName;
        int32_t userFlags = 0;
    };

    explicit TestContactlistService(const char* name = "contactlist")
        : Service(name) {
        registerSessionFactory(ContactlistClient::SessionID, new SessionFactory<ListSession>);
    }

    // The list the user's requests are answered with.
    void setContacts(const GUID& user, std::vector<Contact> contacts) {
        m_contacts[user] = std::move(contacts);
    }
    // Requests answered so far, of every user.
    int requests = 0;

    // Sends the change notification to every subscription of the user on the host's root
    // service; the number of subscriptions reached.
    static int notifyContactsChanged(RootService* root, const GUID& user) {
        return notifyListeners(root, ContactsChanged, &user);
    }

private:
    class ListSession : public Session {
        QEN_OBJECT(ListSession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace Contactlist = ContactlistProtocol::ContactlistSession;
            if (packet->getID() != Contactlist::ContactlistQuery->getID() ||
                !packet->fit(Contactlist::ContactlistQuery))
                return true;
            auto* owner = static_cast<TestContactlistService*>(service);
            ++owner->requests;
            const std::vector<Contact>& contacts = owner->m_contacts[peer->serverUserGUID];
            std::vector<GUID> guids;
            Vector<String> names;
            std::vector<int32_t> flags;
            for (const Contact& contact : contacts) {
                guids.push_back(contact.userGUID);
                names.push_back(String(contact.userName));
                flags.push_back(contact.userFlags);
            }
            SmartPointer<Packet> reply(new Packet(Contactlist::ContactlistReply, remotePort));
            reply->set("userGUIDs", guids.data(), int(guids.size()), typeid(GUID));
            reply->setStringList("userNames", names);
            reply->set("userFlags", flags.data(), int(flags.size()), typeid(int32_t));
            reply->setSourcePort(service->getPort());
            peer->sendPacket(reply.get(), false);
            return true;
        }
    };

    std::map<GUID, std::vector<Contact>> m_contacts;
};

} // namespace qen::test
