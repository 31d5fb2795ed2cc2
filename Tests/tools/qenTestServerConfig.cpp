// qen::test::TestServerConfig: reading and checking the test server's INI file.
#include "tools/qenTestServerConfig.h"

#include "net/qenServerUserTable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string.h>

namespace qen::test {

namespace {

// Once a first kept character is found, a last one must exist too: " a b " gives first 1 and last
// 3, hence three characters. Blanks alone give an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lowercase(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    for (char& c : text)
        c = char(std::tolower((unsigned char)c));
    return text;
}

// The section names of the file, lower-case as the INI reader keeps them, in the file's order.
std::vector<std::string> sectionsOf(const char* path) {
    std::vector<std::string> sections;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        line = trimmed(line);
        // The size test comes first, so front() is never called on an empty line. Text after the
        // closing bracket is ignored: "[ QR.Main ] x" gives "qr.main".
        if (line.size() < 2 || line.front() != '[')
            continue;
        const size_t end = line.find(']');
        if (end == std::string::npos)
            continue;
        const std::string name = lowercase(trimmed(line.substr(1, end - 1)));
        if (std::find(sections.begin(), sections.end(), name) == sections.end())
            sections.push_back(name);
    }
    return sections;
}

// The keys of the section without the "section:" prefix.
std::vector<std::string> keysOf(INIParser& parser, const std::string& section) {
    Vector<String> keys;
    parser.getKeys(section.c_str(), keys);
    std::vector<std::string> names;
    for (const String& key : keys)
        names.push_back(key.substr(key.find(':') + 1));
    return names;
}

// A missing key and an empty value both come back as an empty string, so callers treat the two
// alike.
std::string valueOf(INIParser& parser, const std::string& section, const std::string& key) {
    String value;
    parser.getString((section + ":" + key).c_str(), value, "");
    return value;
}

// "yes" or "no" in any case, the default when absent; false when it is neither.
bool readSwitch(INIParser& parser, const char* key, bool& value) {
    String text;
    // The caller's current value serves as the default, so a missing key passes the check and
    // leaves it as it was.
    parser.getString(key, text, value ? "yes" : "no");
    text = text.utf8_lowercase();
    if (text != "yes" && text != "no")
        return false;
    value = text == "yes";
    return true;
}

// A decimal integer with an optional sign that fits 32 bits.
bool readInteger(const std::string& text, int32_t& value) {
    // Eleven characters are enough for "-2147483648" and too few for strtoll to overflow; the
    // range test below then refuses numbers such as 2147483648.
    if (text.empty() || text.size() > 11)
        return false;
    const size_t start = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (start == text.size() || text.find_first_not_of("0123456789", start) != std::string::npos)
        return false;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (number < INT32_MIN || number > INT32_MAX)
        return false;
    value = int32_t(number);
    return true;
}

void wipe(std::string& secret) {
    // explicit_bzero is used because the compiler may drop a plain memset here. It must run before
    // clear(), while size() still covers the secret.
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

TestServerConfig::~TestServerConfig() {
    for (User& user : users) {
        wipe(user.password);
        wipe(user.pin);
    }
}

const std::vector<std::string>& TestServerConfig::optionNames() {
    static const std::vector<std::string> names = {
        "inactivity_lock_time",
        "background_mode_lock_time",
        "inactivity_lock_time_without_passcode",
        "background_mode_lock_time_without_passcode",
        "disable_background_tick",
        "external_app_user",
        "disable_messaging",
        "enable_phone_call",
        "messaging_demo_mode",
        "enable_qr_station_field",
        "qr_charset",
    };
    return names;
}

// The steps depend on their order: readContacts and readPINs look up the users that readUsers has
// added. The first failing step stops the chain and leaves its reason in error, with the members
// read so far already filled. Users and options are appended, so a second call would add to the
// first one's.
bool TestServerConfig::read(const char* path, std::string& error) {
    parser = new INIParser(path);
    // This scan goes by the headings in the text, so an unknown section is noticed even when it
    // holds no keys.
    const std::vector<std::string> sections = sectionsOf(path);
    static const std::set<std::string> known = {"server", "users", "contacts", "pins", "options", "qr"};
    // rfind with position 0 is a prefix test: "qr.main" passes here and is left to checkArchives,
    // while "qrmain" is refused.
    for (const std::string& section : sections)
        if (!known.count(section) && section.rfind("qr.", 0) != 0) {
            error = "unknown section [" + section + "]";
            return false;
        }
    return readServer(error) && readUsers(error) && readContacts(error) && readPINs(error) &&
           readOptions(error) && checkArchives(sections, error);
}

bool TestServerConfig::readServer(std::string& error) {
    for (const std::string& key : keysOf(*parser, "server"))
        if (key != "port" && key != "tokenlogin" && key != "guests" && key != "phantom") {
            error = "unknown key " + key + " in [server]";
            return false;
        }
    const std::string text =
        valueOf(*parser, "server", "port").empty() ? "0" : valueOf(*parser, "server", "port");
    // The length and digit tests run before std::stoi, so it gets at most five digits and can not
    // overflow; "70000" passes both and is refused by its value.
    if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) > 65535) {
        error = "[server] port must be a number from 0 to 65535";
        return false;
    }
    port = std::stoi(text);
    if (!readSwitch(*parser, "server:tokenlogin", tokenLogin) ||
        !readSwitch(*parser, "server:guests", guests)) {
        error = "[server] tokenLogin and guests must be yes or no";
        return false;
    }
    String phantomText;
    parser->getString("server:phantom", phantomText, "no");
    phantomText = phantomText.utf8_lowercase();
    // Both "hostile" and "archive" set phantom as well as their own flag. An unknown word sets
    // none of the three, which the test below tells apart from a plain "no".
    phantom = phantomText == "yes" || phantomText == "hostile" || phantomText == "archive";
    hostilePhantom = phantomText == "hostile";
    archivedPhantom = phantomText == "archive";
    if (!phantom && phantomText != "no") {
        error = "[server] phantom must be yes, no, hostile or archive";
        return false;
    }
    return true;
}

// Default contacts are filled in a second pass, because each user needs the complete list: with a,
// b and c, user a gets b and c.
bool TestServerConfig::readUsers(std::string& error) {
    for (const std::string& login : keysOf(*parser, "users")) {
        String reason;
        if (!ServerUserTable::validateLoginName(login.c_str(), reason) || login == "guest") {
            error = "[users] can not take the login '" + login + "'";
            return false;
        }
        User user;
        user.login = login;
        user.password = valueOf(*parser, "users", login);
        if (user.password.empty()) {
            error = "[users] " + login + " has no password";
            return false;
        }
        users.push_back(std::move(user));
    }
    // Every user knows every other until [contacts] says otherwise.
    for (User& user : users)
        for (const User& other : users)
            if (other.login != user.login)
                user.contacts.push_back(other.login);
    return true;
}

// The pointer leads into the users vector, so it holds only until a user is added or removed; the
// callers run after readUsers and do neither.
TestServerConfig::User* TestServerConfig::findUser(const std::string& login) {
    for (User& user : users)
        if (user.login == login)
            return &user;
    return nullptr;
}

bool TestServerConfig::readContacts(std::string& error) {
    for (const std::string& login : keysOf(*parser, "contacts")) {
        User* user = findUser(login);
        if (!user) {
            error = "[contacts] " + login + " is no user";
            return false;
        }
        // A line here replaces the default list; users without one keep theirs.
        user->contacts.clear();
        String list(valueOf(*parser, "contacts", login));
        std::vector<String> pieces;
        list.split(pieces, ',');
        for (const String& piece : pieces) {
            const std::string contact = lowercase(trimmed(piece));
            // A single empty piece means an empty list and leaves the user with no contacts. An
            // empty piece among several goes on to the lookup like a name.
            if (contact.empty() && pieces.size() == 1)
                continue;
            if (contact == login || !findUser(contact)) {
                error = "[contacts] " + login + " names '" + contact + "', who is no other user";
                return false;
            }
            // Repeats are dropped and the first place kept: "bert, carl, bert" gives bert, carl.
            // The entry goes one way; bert's own list is not touched.
            if (std::find(user->contacts.begin(), user->contacts.end(), contact) == user->contacts.end())
                user->contacts.push_back(contact);
        }
    }
    return true;
}

bool TestServerConfig::readPINs(std::string& error) {
    for (const std::string& login : keysOf(*parser, "pins")) {
        User* user = findUser(login);
        if (!user) {
            error = "[pins] " + login + " is no user";
            return false;
        }
        user->pin = valueOf(*parser, "pins", login);
        // The PIN is checked as text, so leading zeros count: "012345" passes, "12345" does not.
        if (user->pin.size() != PINLength || user->pin.find_first_not_of("0123456789") != std::string::npos) {
            // The refused value is wiped at once, and the message gives only the login and the
            // required length.
            wipe(user->pin);
            error = "[pins] the PIN of " + login + " must be " + std::to_string(PINLength) + " digits";
            return false;
        }
    }
    return true;
}

bool TestServerConfig::readOptions(std::string& error) {
    for (const std::string& name : keysOf(*parser, "options")) {
        const std::vector<std::string>& names = optionNames();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            error = "unknown key " + name + " in [options]";
            return false;
        }
        int32_t value = 0;
        if (!readInteger(valueOf(*parser, "options", name), value)) {
            error = "[options] " + name + " must be an integer";
            return false;
        }
        // Both checks come first, so name and value are added as a complete pair or not at all.
        options.addString(name.c_str());
        options.addInteger(value);
    }
    return true;
}

// Apart from the list of pools, only names are checked here and values are left unread. A pool
// listed without a section of its own passes, since the loop goes from sections to pools.
bool TestServerConfig::checkArchives(const std::vector<std::string>& sections, std::string& error) {
    for (const std::string& key : keysOf(*parser, "qr"))
        if (key != "pools") {
            error = "unknown key " + key + " in [qr]";
            return false;
        }
    std::vector<String> pools;
    String(valueOf(*parser, "qr", "pools")).split(pools, ' ');
    const auto listed = [&](const std::string& name) {
        return std::find(pools.begin(), pools.end(), String(name)) != pools.end();
    };
    for (const std::string& section : sections) {
        if (section.rfind("qr.", 0) != 0)
            continue;
        if (!listed(section.substr(3))) {
            error = "[" + section + "] is not among the pools of [qr]";
            return false;
        }
        for (const std::string& key : keysOf(*parser, section)) {
            const size_t dot = key.find('.');
            // Without a dot, the stem is the whole key. "study.12" counts as numbered; "study",
            // "study." and "study.1.2" do not, because at least one digit and nothing else must
            // follow the first dot.
            const std::string stem = key.substr(0, dot);
            const bool numbered = (stem == "study" || stem == "series") && dot != std::string::npos &&
                                  dot + 1 < key.size() &&
                                  key.find_first_not_of("0123456789", dot + 1) == std::string::npos;
            if (!numbered && key != "guid" && key != "aetitle" && key != "status") {
                error = "unknown key " + key + " in [" + section + "]";
                return false;
            }
        }
    }
    return true;
}

} // namespace qen::test
