// qen::test::TestQRService: the server's DICOM query/retrieve adapter ("remotequeryretrieve") for
// the serving host of tests, answering from archives ("pools") configured in the server's INI
// file instead of reaching real ones:
//   [qr]    pools = a b           section names of the pools, in answer order
//   [qr.a]  guid = 1              word 0 of the pool GUID (the other words are 0)
//           aetitle = ARCHIVE_A   status = 0 (the adapter status of every answer)
//           study.1 = …           series.1 = …   (matches numbered from 1)
// A match is "TAG=VALUE|TAG=VALUE…" with TAG eight hexadecimal digits and "%XX" one byte of the
// value, so ISO 8859-1 text fits an ASCII file. A search (level 1, retrieve 0) to the zero GUID
// gets one answer per pool with its study matches, then the end; a search to one pool only that
// pool's. A search narrows by every key it gives a value, as an archive does: dates and times
// (the study's date and time, the birth date) by a single value or a range "FROM-TO" (either end
// may be left out), modalities and UIDs by any of the values it lists ("CT\MR"), every other key
// by DICOM's wildcards '*' and '?' with letters in either case; a match without a value for the
// key is left out. Only the Specific Character Set (0008,0005), which says how the query's texts
// are written, narrows nothing. A series search (level 2) gets the addressed pools' series
// matches with the same (0020,000D), narrowed alike by the other keys, then the end; a retrieve
// gets one empty answer with status 0 per addressed pool, then the end. Asked for information
// (RemoteQRRequestInfo), it answers with the number of pools (RemoteQRInformation) and a progress report per
// pool (RemoteQRProgress); with no pool it says 0, so the client knows it has no archive. A retrieve then
// runs as an archive's would: the report counts it pending at 0 %, at 50 % after RetrieveStep and done a
// step after that, each change sent to every client that asked for the information; its end goes to
// signalRetrieved with the study's (0020,000D). Each query prints one line on standard output:
//   "qr stub: level L retrieve R pool NAME tags T1,T2,…"
// (NAME "all" for the zero GUID; the tags in the order received), and each retrieve's end
//   "qr stub: retrieve done pool NAME";
// values are never printed, as they hold patient data. Header-only, so the test server and the
// tests share it.
#pragma once

#include "core/io/qenINIParser.h"
#include "core/types/qenContainers.h"
#include "core/types/qenGUID.h"
#include "core/types/qenItem.h"
#include "core/types/qenPacket.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "net/qenPeer.h"
#include "net/qenService.h"
#include "net/qenSession.h"
#include "repo-dicom/qenRemoteQRClient.h"
#include "repo-dicom/qenRemoteQRProtocol.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace qen::test {

class TestQRService : public Service {
    QEN_OBJECT(TestQRService)

public:
    struct Pool {
        std::string name;
        GUID guid;
        std::string aeTitle;
        int status = 0;
        std::vector<Item> studies;
        std::vector<Item> series;
        // (0020,000D) of each series match, in the same order.
        std::vector<std::string> seriesStudies;
    };

    explicit TestQRService(const char* name = "remotequeryretrieve")
        : Service(name) {
        registerSessionFactory(RemoteQRClient::QuerySessionID, new SessionFactory<QuerySession>);
        registerSessionFactory(RemoteQRClient::InfoSessionID, new SessionFactory<InfoSession>);
    }

    // A match text as the item of pairs the adapter sends; false for a malformed text.
    static bool parseMatch(const std::string& text, Item& match, std::string* studyUID = nullptr) {
        match = Item();
        size_t start = 0;
        while (start <= text.size() && !text.empty()) {
            size_t end = text.find('|', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string pair = text.substr(start, end - start);
            if (pair.size() < 9 || pair[8] != '=' || pair.find_first_not_of("0123456789abcdefABCDEF") != 8)
                return false;
            const uint32_t tag = uint32_t(std::strtoul(pair.substr(0, 8).c_str(), nullptr, 16));
            std::string value;
            for (size_t i = 9; i < pair.size(); ++i) {
                if (pair[i] != '%') {
                    value += pair[i];
                    continue;
                }
                if (i + 2 >= pair.size() || !std::isxdigit((unsigned char)pair[i + 1]) ||
                    !std::isxdigit((unsigned char)pair[i + 2]))
                    return false;
                value += char(std::strtoul(pair.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            }
            match.addInteger(int32_t(tag));
            match.addString(String(value));
            if (studyUID && tag == 0x0020000Du)
                *studyUID = value;
            start = end + 1;
        }
        return true;
    }

    // Reads the pools of the [qr] section; false with a message for a malformed configuration.
    bool configure(INIParser& config, std::string& error) {
        String names;
        config.getString("qr:pools", names, "");
        std::vector<String> pieces;
        names.split(pieces, ' ');
        for (const String& name : pieces) {
            if (name.empty())
                continue;
            Pool pool;
            pool.name = name;
            const std::string section = "qr." + name;
            String text;
            config.getString((section + ":guid").c_str(), text, "0");
            pool.guid.setWord(0, std::strtoull(text.c_str(), nullptr, 10));
            config.getString((section + ":aetitle").c_str(), text, "");
            pool.aeTitle = text;
            config.getString((section + ":status").c_str(), text, "0");
            pool.status = int(std::strtol(text.c_str(), nullptr, 10));
            for (int kind = 0; kind < 2; ++kind) {
                for (int number = 1;; ++number) {
                    const std::string key =
                        section + (kind ? ":series." : ":study.") + std::to_string(number);
                    config.getString(key.c_str(), text, "");
                    if (text.empty())
                        break;
                    Item match;
                    std::string study;
                    if (!parseMatch(text, match, &study)) {
                        error = "malformed match " + key;
                        return false;
                    }
                    if (kind) {
                        pool.series.push_back(match);
                        pool.seriesStudies.push_back(study);
                    } else {
                        pool.studies.push_back(match);
                    }
                }
            }
            pools.push_back(std::move(pool));
        }
        return true;
    }

    // The progress report: not scanning, then per archive its name (the AE title, else the
    // section's name), its retrieves still pending with their mean progress, and no failure.
    Item progress() const {
        Item information;
        information.addInteger(0);
        for (size_t index = 0; index < pools.size(); ++index) {
            const Pool& pool = pools[index];
            int pending = 0;
            float percent = 0;
            for (const Retrieve& retrieve : retrieves)
                if (retrieve.pool == index) {
                    ++pending;
                    percent += retrieve.halfway ? 0.5f : 0.0f;
                }
            Item entry;
            entry.addString("pacsName");
            entry.addString(String(pool.aeTitle.empty() ? pool.name : pool.aeTitle));
            entry.addString("pendingRetrieves");
            entry.addInteger(pending);
            for (const char* key : {"totalFails", "waitingForOthers"}) {
                entry.addString(key);
                entry.addInteger(0);
            }
            entry.addString("totalPercent");
            entry.addFloat(pending ? percent / float(pending) : 0.0f);
            information.addSubItem(entry);
        }
        return information;
    }

    // Moves the running retrieves on by the clock: half way after one step, done one step after
    // that. A server held up past both steps still reports the half way first and keeps it for a
    // step: a client sees every stage.
    void advanceRetrieves() {
        const auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < retrieves.size();) {
            Retrieve& retrieve = retrieves[i];
            if (!retrieve.halfway && now - retrieve.start >= RetrieveStep) {
                retrieve.halfway = true;
                retrieve.halfwaySince = now;
                ++progressVersion;
            }
            if (!retrieve.halfway || now - retrieve.halfwaySince < RetrieveStep) {
                ++i;
                continue;
            }
            const Retrieve done = retrieve;
            retrieves.erase(retrieves.begin() + ptrdiff_t(i));
            ++progressVersion;
            std::printf("qr stub: retrieve done pool %s\n", pools[done.pool].name.c_str());
            std::fflush(stdout);
            if (signalRetrieved)
                signalRetrieved(done.studyUID);
        }
    }

    // A retrieve that an archive is carrying out.
    struct Retrieve {
        size_t pool;
        std::string studyUID;
        std::chrono::steady_clock::time_point start;
        bool halfway = false;
        std::chrono::steady_clock::time_point halfwaySince;
    };
    static constexpr std::chrono::milliseconds RetrieveStep{700};

    std::vector<Pool> pools;
    std::vector<Retrieve> retrieves;
    // Counts the changes of the progress report; each information session sends the new one.
    int progressVersion = 0;
    // Told the (0020,000D) of each retrieve that ended.
    std::function<void(const std::string&)> signalRetrieved;
    // Queries answered so far (each printed as one "qr stub:" line).
    std::atomic<int> queries{0};

private:
    class QuerySession : public Session {
        QEN_OBJECT(QuerySession)

    public:
        bool packetReceived(Packet* packet) override {
            namespace QR = RemoteQRProtocol;
            if (packet->getID() != QR::RemoteQRSession::RemoteQRQuery->getID() ||
                !packet->fit(QR::RemoteQRSession::RemoteQRQuery))
                return true;
            auto* owner = static_cast<TestQRService*>(service);
            GUID addressed;
            if (const void* bytes = packet->singleGet("poolGUID", typeid(GUID)))
                std::memcpy(addressed.data(), bytes, GUID::Size);
            const int level = int(packet->getInteger("dicomQueryLevel"));
            const int retrieve = int(packet->getInteger("retrieveFlag"));
            const Item tags = packet->getItem("dicomQueryTags");
            std::string tagList;
            std::string studyUID;
            // The keys a search narrows by, with their non-empty values.
            std::vector<std::pair<uint32_t, std::string>> patterns;
            int pos = 0;
            while (pos < int(tags.length())) {
                int64_t tag = 0;
                if (tags.decodeElementAsInteger(pos, tag)) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%08X", unsigned(uint32_t(tag)));
                    tagList += (tagList.empty() ? "" : ",") + std::string(hex);
                    String value;
                    int at = pos;
                    if (tags.decodeElementAsString(at, value)) {
                        pos = at;
                        if (uint32_t(tag) == 0x0020000Du)
                            studyUID = value;
                        if (uint32_t(tag) != SpecificCharacterSet && !value.empty())
                            patterns.emplace_back(uint32_t(tag), std::string(value.c_str()));
                    }
                    continue;
                }
                const int before = pos;
                if (tags.decodeSkipElement(pos) == before)
                    break;
            }
            std::vector<const Pool*> targets;
            std::string name = addressed == GUID() ? "all" : "unknown";
            for (const Pool& pool : owner->pools) {
                if (addressed == GUID() || pool.guid == addressed)
                    targets.push_back(&pool);
                if (addressed != GUID() && pool.guid == addressed)
                    name = pool.name;
            }
            std::printf("qr stub: level %d retrieve %d pool %s tags %s\n", level, retrieve, name.c_str(),
                        tagList.c_str());
            std::fflush(stdout);
            ++owner->queries;

            for (const Pool* pool : targets) {
                if (retrieve != 0) {
                    owner->retrieves.push_back({size_t(pool - owner->pools.data()),
                                                studyUID,
                                                std::chrono::steady_clock::now(),
                                                false,
                                                {}});
                    ++owner->progressVersion;
                }
                Item results;
                if (retrieve == 0 && level == 1) {
                    for (const Item& match : pool->studies)
                        if (matches(match, patterns))
                            results.addSubItem(match);
                } else if (retrieve == 0 && level == 2) {
                    for (size_t i = 0; i < pool->series.size(); ++i)
                        if (pool->seriesStudies[i] == studyUID && matches(pool->series[i], patterns))
                            results.addSubItem(pool->series[i]);
                }
                SmartPointer<Packet> reply(new Packet(QR::DCMAdapterQRResults, remotePort));
                reply->set("poolGUID", &pool->guid, 1, typeid(GUID));
                reply->setString("aetitle", pool->aeTitle.c_str());
                reply->setInteger("status", retrieve == 0 ? pool->status : 0);
                reply->setItem("results", results);
                send(reply.get());
            }
            SmartPointer<Packet> finished(new Packet(QR::DCMAdapterQRFinished, remotePort));
            send(finished.get());
            return true;
        }

    private:
        void send(Packet* packet) { sendFrom(this, packet); }

        static constexpr uint32_t SpecificCharacterSet = 0x00080005u;

        // How a key matches, by its value representation.
        enum class Kind { Text, Range, AnyOf };
        static Kind kindOf(uint32_t tag) {
            switch (tag) {
            case 0x00080020u: // Study Date
            case 0x00080030u: // Study Time
            case 0x00100030u: // Patient's Birth Date
                return Kind::Range;
            case 0x00080060u: // Modality
            case 0x00080061u: // Modalities in Study
            case 0x0020000Du: // Study Instance UID
            case 0x0020000Eu: // Series Instance UID
                return Kind::AnyOf;
            default:
                return Kind::Text;
            }
        }
        // DICOM's wildcards: '*' any run of characters, '?' one; letters of ASCII in either case.
        static bool wildcardMatch(const char* pattern, const char* text) {
            if (*pattern == '*')
                return wildcardMatch(pattern + 1, text) || (*text && wildcardMatch(pattern, text + 1));
            if (!*pattern)
                return !*text;
            return *text &&
                   (*pattern == '?' ||
                    std::tolower((unsigned char)*pattern) == std::tolower((unsigned char)*text)) &&
                   wildcardMatch(pattern + 1, text + 1);
        }
        // A date or time in a single value or a range: "FROM-TO", "FROM-" or "-TO". Dates and
        // times of one form order as their digits do.
        static bool rangeMatch(const std::string& pattern, const std::string& value) {
            if (value.empty())
                return false;
            const size_t dash = pattern.find('-');
            if (dash == std::string::npos)
                return value == pattern;
            const std::string from = pattern.substr(0, dash), to = pattern.substr(dash + 1);
            return (from.empty() || value >= from) && (to.empty() || value <= to);
        }
        static std::vector<std::string> valuesOf(const std::string& text) {
            std::vector<std::string> values;
            size_t start = 0;
            for (size_t end; (end = text.find('\\', start)) != std::string::npos; start = end + 1)
                values.push_back(text.substr(start, end - start));
            values.push_back(text.substr(start));
            return values;
        }
        static bool keyMatches(uint32_t tag, const std::string& pattern, const std::string& value) {
            switch (kindOf(tag)) {
            case Kind::Range:
                return rangeMatch(pattern, value);
            case Kind::AnyOf:
                for (const std::string& wanted : valuesOf(pattern))
                    for (const std::string& held : valuesOf(value))
                        if (!held.empty() && wildcardMatch(wanted.c_str(), held.c_str()))
                            return true;
                return false;
            case Kind::Text:
                break;
            }
            return wildcardMatch(pattern.c_str(), value.c_str());
        }
        static bool matches(const Item& match,
                            const std::vector<std::pair<uint32_t, std::string>>& patterns) {
            for (const auto& [tag, pattern] : patterns) {
                std::string value;
                int pos = 0;
                while (pos < int(match.length())) {
                    int64_t key = 0;
                    String text;
                    if (!match.decodeElementAsInteger(pos, key) || !match.decodeElementAsString(pos, text))
                        break;
                    if (uint32_t(key) == tag)
                        value = text.c_str();
                }
                if (!keyMatches(tag, pattern, value))
                    return false;
            }
            return true;
        }
    };

    // The client keeps its information session open for the whole connection. Asked for the
    // information, the stub answers with the number of its archives and a progress report of
    // one entry per archive, and from then on sends each change of the report; the subscription
    // and the dismissed notice need no answer.
    class InfoSession : public Session {
        QEN_OBJECT(InfoSession)

    public:
        void begin() override { enableTick(100); }
        void tick() override {
            auto* owner = static_cast<TestQRService*>(service);
            if (!owner)
                return;
            owner->advanceRetrieves();
            if (m_sentVersion < 0 || m_sentVersion == owner->progressVersion)
                return;
            sendProgress(owner);
        }
        bool packetReceived(Packet* packet) override {
            namespace Info = RemoteQRProtocol::RemoteQRInfoSession;
            if (packet->getID() != Info::RemoteQRRequestInfo->getID() ||
                !packet->fit(Info::RemoteQRRequestInfo))
                return true;
            auto* owner = static_cast<TestQRService*>(service);
            SmartPointer<Packet> count(new Packet(Info::RemoteQRInformation, remotePort));
            count->setInteger("numberOfPacs", int32_t(owner->pools.size()));
            send(count.get());
            sendProgress(owner);
            return true;
        }

    private:
        void sendProgress(TestQRService* owner) {
            namespace Info = RemoteQRProtocol::RemoteQRInfoSession;
            SmartPointer<Packet> progress(new Packet(Info::RemoteQRProgress, remotePort));
            progress->setItem("information", owner->progress());
            send(progress.get());
            m_sentVersion = owner->progressVersion;
        }
        void send(Packet* packet) { sendFrom(this, packet); }
        // The report version last sent; -1 until the client asked for the information.
        int m_sentVersion = -1;
    };

    // Sends from the service to the session's remote query.
    static void sendFrom(Session* session, Packet* packet) {
        packet->setSourcePort(session->service->getPort());
        session->peer->sendPacket(packet, false);
    }
};

} // namespace qen::test
