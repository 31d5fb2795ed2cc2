// qen::View::deserializeFromItem: restores a view from a hanging item (which data item, view
// mode, slice, level and window). The item's format and its decoder are in qenHangingItem.h.
#include "core/system/qenLogging.h"
#include "pellix-client/qenHangingItem.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenRepository.h"

namespace qen {

void View::deserializeFromItem(const Item& item) {
    // The text form is logged only when it holds the keys and numbers alone.
    int count = 0;
    if (HangingItem::holdsOnlyKeys(item, count))
        QEN_LOG_INFO << "deserializing view from item " << item.asString();
    else
        QEN_LOG_INFO << "deserializing view from item (" << count << " elements)";

    const HangingItem hanging = HangingItem::decode(item);

    ViewParameters parameters;
    setDatum(nullptr, parameters);
    if (hanging.datumGUID == GUID())
        return;
    PellixViewerLogic* viewerLogic = logic();
    Repository* repository = viewerLogic ? viewerLogic->m_repository.get() : nullptr;
    Datum* datum = repository ? repository->getDatum(hanging.datumGUID) : nullptr;
    if (!datum)
        return;
    parameters.viewMode = hanging.viewMode;
    parameters.slicePosition = hanging.slicePosition;
    if (hanging.hasLevelWindow) {
        parameters.level = hanging.level;
        parameters.window = hanging.window;
    }
    setDatum(datum, parameters);
}

} // namespace qen
