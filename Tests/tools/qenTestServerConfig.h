// qen::test::TestServerConfig: the test server's INI file, read and checked whole before anything
// starts. Every section and key must be one the server knows, so a typing error is refused with
// one line instead of being ignored:
//   [server]    port, tokenLogin, guests, phantom
//   [users]     login = password (logins are read lower-case)
//   [contacts]  login = other, other   (who the user may write to; every other user by default)
//   [pins]      login = PIN            (six digits: the user signs in through the PIN step)
//   [options]   the server's client options, one integer each (client_options of "optionsstore")
//   [qr], [qr.NAME]   the query/retrieve stub's archives, read by qenTestQRService.h
#pragma once

#include "core/io/qenINIParser.h"
#include "core/types/qenItem.h"
#include "core/types/qenSmartPointer.h"

#include <string>
#include <vector>

namespace qen::test {

struct TestServerConfig {
    struct User {
        std::string login;
        std::string password;
        // The logins of the user's contacts, in the order given.
        std::vector<std::string> contacts;
        // Empty unless the user signs in through the PIN step.
        std::string pin;
    };

    TestServerConfig() = default;
    ~TestServerConfig();
    TestServerConfig(const TestServerConfig&) = delete;
    TestServerConfig& operator=(const TestServerConfig&) = delete;

    // Reads and checks the file; false with the reason (one line, without the file's secrets).
    bool read(const char* path, std::string& error);

    int port = 0;
    bool tokenLogin = false;
    bool guests = false;
    bool phantom = false;
    bool hostilePhantom = false;
    // "phantom = archive": the phantom lies in the archives until a user retrieves its study.
    bool archivedPhantom = false;
    // In the file's order.
    std::vector<User> users;
    // The value of the options store's key "client_options": pairs of name and integer.
    Item options;
    // The parsed file, for the sections other parts read (the archives).
    SmartPointer<INIParser> parser;

    // The integer options the client reads from the server.
    static const std::vector<std::string>& optionNames();
    // The number of digits of a PIN.
    static constexpr size_t PINLength = 6;

private:
    bool readServer(std::string& error);
    bool readUsers(std::string& error);
    bool readContacts(std::string& error);
    bool readPINs(std::string& error);
    bool readOptions(std::string& error);
    bool checkArchives(const std::vector<std::string>& sections, std::string& error);
    User* findUser(const std::string& login);
};

} // namespace qen::test
