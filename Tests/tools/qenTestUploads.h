// qen::test::TestUploads: what clients uploaded to one repository service of the test server:
// each data item as its last accepted meta upload delivered it (its records, and the coded cubes
// of its volume as the client sent them), who uploaded it and whom it was shared with, and the
// frames of uploaded audio notes.
//
// Who sees an upload: its uploader; every user a message shared it with (share(), from the sync
// service); and everyone when its policy puts it in the archive pool, as a new series of a
// study that everyone sees (a report, a key image, a photo saved as a series). Items in the share
// pool (photo messages, shared presentation states) stay between the users of the conversation.
//
// Everything is held in memory; bound to a store (the server's state folder) it is also written
// there as it changes and read back at construction, so a restarted server serves it again.
// Header-only, so the test server and the tests share it.
#pragma once

#include "core/types/qenBuffer.h"
#include "core/types/qenFormat.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatum.h"
#include "repo/qenDatumExtPolicy.h"
#include "tools/qenTestStateKeys.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qen::test {

class TestUploads {
public:
    struct Cube {
        FormatID coding = 0;
        std::vector<unsigned char> bytes;
    };
    struct Entry {
        SmartPointer<Datum> datum;
        GUID owner;
        std::set<GUID> users;
        std::map<uint32_t, Cube> cubes;
    };
    struct Frames {
        GUID uploader;
        std::vector<std::string> frames;
    };

    // The pools the server names in its list: new series for everyone, and shared items.
    static GUID archivePool() { return poolOf(0xA4C5); }
    static GUID sharePool() { return poolOf(0x54A2); }

    // Not bound to a store: memory only.
    TestUploads() = default;
    // Reads what the store holds under root, and writes there from now on.
    explicit TestUploads(const Item& root)
        : m_root(root) {
        load();
    }

    const Entry* find(const GUID& item) const {
        const auto found = m_entries.find(item);
        return found == m_entries.end() ? nullptr : &found->second;
    }
    const std::map<GUID, Entry>& entries() const { return m_entries; }

    static bool visibleTo(const Entry& entry, const GUID& user) {
        const DatumExtPolicy* policy = entry.datum->ext->policy.get();
        return entry.owner == user || entry.users.count(user) ||
               (policy && policy->poolGUID == archivePool());
    }

    // Keeps the item with its cubes, replacing an earlier upload of it; the users that messages
    // shared it with before it arrived see it from now on. The users who newly see it.
    std::vector<GUID> keep(SmartPointer<Datum> datum, const GUID& owner, std::map<uint32_t, Cube>&& cubes) {
        const GUID guid = datum->datumGUID;
        Entry& entry = m_entries[guid];
        entry.datum = std::move(datum);
        entry.owner = owner;
        entry.cubes = std::move(cubes);
        std::vector<GUID> added;
        for (auto it = m_pendingShares.begin(); it != m_pendingShares.end();) {
            if (it->first == guid && it->second.first == owner) {
                if (entry.users.insert(it->second.second).second)
                    added.push_back(it->second.second);
                it = m_pendingShares.erase(it);
            } else {
                ++it;
            }
        }
        write(guid, entry);
        return added;
    }

    // A message of `from` to `to` names the item: `to` sees it from now on, if `from` does. An
    // item that has not arrived yet is shared once its uploader's upload arrives. True when `to`
    // newly sees a kept item.
    bool share(const GUID& item, const GUID& from, const GUID& to) {
        const auto found = m_entries.find(item);
        if (found == m_entries.end()) {
            m_pendingShares.emplace(item, std::make_pair(from, to));
            return false;
        }
        Entry& entry = found->second;
        if (!visibleTo(entry, from) || !entry.users.insert(to).second)
            return false;
        if (bound()) {
            Item key = keys::childKey(entryKey(item), "users");
            key.addGUID(to);
            key.store(Item());
        }
        return true;
    }

    // The frames of an audio note, or null.
    const Frames* frames(const GUID& item) const {
        const auto found = m_frames.find(item);
        return found == m_frames.end() ? nullptr : &found->second;
    }
    // Appends one frame of the uploader's note; false when another user's frames are held.
    bool appendFrame(const GUID& item, const GUID& uploader, std::string frame) {
        Frames& log = m_frames[item];
        if (log.frames.empty())
            log.uploader = uploader;
        else if (log.uploader != uploader)
            return false;
        log.frames.push_back(std::move(frame));
        if (bound()) {
            const Item framesKey = keys::childKey(entryKey(item), "frames");
            framesKey.begin();
            Item owner;
            owner.addGUID(uploader);
            keys::childKey(framesKey, "uploader").store(owner);
            Item key = framesKey;
            key.addInteger(int64_t(log.frames.size() - 1));
            Item value;
            value.addBuffer(log.frames.back().data(), uint32_t(log.frames.back().size()));
            key.store(value);
            framesKey.commit();
        }
        return true;
    }

private:
    static GUID poolOf(uint64_t n) {
        GUID guid;
        guid.setWord(0, 0x5E57);
        guid.setWord(2, n);
        return guid;
    }
    bool bound() const { return m_root.getStore() != nullptr; }
    Item entryKey(const GUID& item) const {
        Item key = m_root;
        key.addGUID(item);
        return key;
    }
    // The entry's rows, replacing earlier ones, in one transaction.
    void write(const GUID& guid, const Entry& entry) {
        if (!bound())
            return;
        const Item key = entryKey(guid);
        key.begin();
        keys::childKey(key, "datum").remove();
        keys::childKey(key, "cubes").remove();
        key.store(Item());
        Item owner;
        owner.addGUID(entry.owner);
        keys::childKey(key, "owner").store(owner);
        for (const GUID& user : entry.users) {
            Item userKey = keys::childKey(key, "users");
            userKey.addGUID(user);
            userKey.store(Item());
        }
        entry.datum->writeToStore(keys::childKey(key, "datum"));
        for (const auto& [index, cube] : entry.cubes) {
            Item cubeKey = keys::childKey(key, "cubes");
            cubeKey.addInteger(index);
            Item value;
            value.addInteger(cube.coding);
            value.addBuffer(cube.bytes.data(), uint32_t(cube.bytes.size()));
            cubeKey.store(value);
        }
        key.commit();
    }

    void load() {
        Item key;
        for (bool more = m_root.child(key); more; more = key.next()) {
            const GUID guid = keys::trailGUID(key);
            if (SmartPointer<Datum> datum = Datum::createFromStore(keys::childKey(key, "datum"), nullptr)) {
                Entry& entry = m_entries[guid];
                entry.datum = datum;
                entry.owner = keys::storedGUID(keys::childKey(key, "owner"));
                Item user;
                for (bool users = keys::childKey(key, "users").child(user); users; users = user.next())
                    entry.users.insert(keys::trailGUID(user));
                Item cube;
                for (bool cubes = keys::childKey(key, "cubes").child(cube); cubes; cubes = cube.next())
                    readCube(cube, entry.cubes);
            }
            Item frame;
            const Item framesKey = keys::childKey(key, "frames");
            for (bool frames = framesKey.child(frame); frames; frames = frame.next()) {
                const Item* value = frame.fetch();
                int pos = 0;
                Buffer bytes;
                if (value && value->decodeElementAsBuffer(pos, bytes))
                    m_frames[guid].frames.emplace_back(reinterpret_cast<const char*>(bytes.data()),
                                                       bytes.length());
            }
            if (m_frames.count(guid))
                m_frames[guid].uploader = keys::storedGUID(keys::childKey(framesKey, "uploader"));
        }
    }
    static void readCube(const Item& key, std::map<uint32_t, Cube>& cubes) {
        Item last;
        int64_t index = -1;
        int pos = 0;
        if (!key.trail(last) || !last.decodeElementAsInteger(pos, index) || index < 0)
            return;
        const Item* value = key.fetch();
        Cube cube;
        int coding = 0;
        Buffer bytes;
        pos = 0;
        if (!value || !value->decodeElementAsInteger(pos, coding) ||
            !value->decodeElementAsBuffer(pos, bytes))
            return;
        cube.coding = coding;
        cube.bytes.assign(bytes.data(), bytes.data() + bytes.length());
        cubes[uint32_t(index)] = std::move(cube);
    }

    Item m_root;
    std::map<GUID, Entry> m_entries;
    std::map<GUID, Frames> m_frames;
    // Shares of items not uploaded yet: item -> (from, to).
    std::multimap<GUID, std::pair<GUID, GUID>> m_pendingShares;
};

} // namespace qen::test
