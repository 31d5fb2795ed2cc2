// Option lookups of the application logic over arbitrary item bytes: no crash and no read past
// the item, whatever the server sent as its options.
#include "core/types/qenItem.h"
#include "pellix/qenPellixViewerLogic.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qen::Item options;
    if (size > 0 && !options.setData(data, uint32_t(size)))
        return 0;
    for (const char* key : {"inactivity_lock_time", "user_displayname", "k", ""}) {
        qen::PellixViewerLogic::optionAsInt(options, key, 1);
        qen::PellixViewerLogic::optionAsString(options, key, "x");
    }
    return 0;
}
