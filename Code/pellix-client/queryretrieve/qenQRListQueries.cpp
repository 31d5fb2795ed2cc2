// qen::QRList's search, result tree, retrieve and adapter-status operations. They are declared
// with their final names so their callers are wired from the start; until the query building
// and the retrieve requests land, a search or retrieve sends nothing.
#include "pellix-client/queryretrieve/qenQRList.h"

namespace qen {

void QRList::initiateQueryForRootNode() {}

void QRList::initiateQueryRetrieveForNode(QRNode*, bool) {}

void QRList::slotResults(QRNode*&, const GUID&, const String&, int, const Item&) {}

void QRList::slotFinished(QRNode*&) {}

void QRList::slotError(QRNode*&, SmartPointer<Error>) {}

void QRList::createPatientStudyLevelNodes(const GUID&, String) {}

void QRList::createSeriesLevelNodes(const GUID&, QRNode*) {}

void QRList::startMultipleRetrieve() {}

void QRList::retrieveStudyByUID(const String&) {}

String QRList::processDcmAdapterStatus(int, const String&) {
    return {};
}

} // namespace qen
