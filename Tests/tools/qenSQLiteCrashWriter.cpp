// A writer that the local database's crash tests kill: it commits keys INT(n) in a loop and
// prints "committed n" after each commit returns, so the test knows what must survive. With
// "hold" it then prints "holding" and keeps the database open, idle, until it is killed (at most
// two minutes). A database it cannot open ends it with status 1.
// Usage: qen_sqlite_crash_writer <database> <first n> <count> [hold]
#include "tools/qenSQLiteCrashWriter.h"
#include "core/system/qenSystem.h"
#include "glue-sqlite/qenSQLiteStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const bool hold = argc == 5 && std::string(argv[4]) == "hold";
    if (argc != 4 && !hold) {
        std::fprintf(stderr, "usage: %s <database> <first> <count> [hold]\n", argv[0]);
        return 2;
    }
    const int64_t firstKey = std::atoll(argv[2]);
    const int64_t count = std::atoll(argv[3]);
    qen::System::initialize();
    {
        qen::SmartPointer<qen::SQLiteStore> store(new qen::SQLiteStore(argv[1], true, nullptr));
        if (!store->good())
            return 1;
        for (int64_t n = firstKey; n < firstKey + count; ++n) {
            store->begin();
            store->set(qen::test::crashWriterKey(n), qen::test::crashWriterValue(n));
            store->commit();
            const std::string line = "committed " + std::to_string(n) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) != ssize_t(line.size()))
                return 1;
            // Checkpoints now and then, so kills also land inside one.
            if (n % 64 == 63)
                store->flush();
        }
        if (hold) {
            if (::write(STDOUT_FILENO, "holding\n", 8) != 8)
                return 1;
            for (int second = 0; second < 120; ++second)
                ::sleep(1);
        }
    }
    qen::System::deinitialize();
    return 0;
}
