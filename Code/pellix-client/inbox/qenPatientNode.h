// qen::PatientNode: the inbox row of one patient, study, series or structured report, or
// presentation state: title, info, the age of the latest post, a strip of thumbnails with
// download progress and marks, and a series' geometry and upload state. The tree builder makes
// and fills the rows and rebuilds the tree by move-constructing new rows from the old ones, which
// share the old row's qen::PatientNodePrivate, so a rebuild keeps texts, sprites and fades.
#pragma once

#include "core/rendering/qenRect.h"
#include "core/rendering/qenSprite.h"
#include "core/rendering/qenTextActor.h"
#include "core/types/qenGregorianDate.h"
#include "core/types/qenObject.h"
#include "core/types/qenSmartPointer.h"
#include "core/types/qenString.h"
#include "pellix-client/inbox/qenEventNode.h"

#include <cstdint>
#include <string>

namespace qen {

class Datum;
class GUID;
class PatientNodePrivate;
class Renderer;

class PatientNode : public EventNode {
    QEN_OBJECT(PatientNode)
public:
    enum Type : int32_t {
        Patient = 0,
        Study = 1,
        // A series or a structured report: the row carries a data item.
        Series = 2,
        PresentationState = 3,
    };

    // A new row of list that fades in.
    PatientNode(GadgetTreeList* list, Type type);
    // The row that replaces other in a rebuild: it shares other's private state and goes on with
    // its fade where other stood; the builder counts the hidden items again.
    PatientNode(MoveConstructorType, PatientNode& other);
    ~PatientNode() override;

    void onRender(Renderer* r) override;
    void onLayout() override;
    // Patient and study rows open their level; the others open their item in the views and
    // close the list, or say why they cannot.
    void onSelect() override;
    // Patient: the title; study: the parent's title, a line feed and its own; others: empty.
    std::string getTitleText() override;
    bool containingData() override;
    // 0 none, 1 some, 2 all of the items below are the signed-in user's favourites.
    int getFavoriteLevel() override;
    void setFavoriteLevel(bool favorite) override;
    // Series and presentation-state rows: -1 without an item or when its import failed.
    int64_t getLastEventTime() override;

    // The first direct child row with exactly that key, or with that item; else null.
    PatientNode* findNode(const String& key);
    PatientNode* findNode(Datum* datum);
    // Refreshes the info texts, new marks, hidden counts and latest-post texts of the subtree,
    // and fades out a row with no item below it. 1 when the row counts as hidden for its parent.
    // An item is new until user has viewed it; without a user, the signed-in user's.
    int updateRemainingInfo();
    int updateRemainingInfo(const GUID& user);
    // The relative time of the latest post, recomputed at most once per second of frame time.
    void updateLatestPost();

    SmartPointer<PatientNodePrivate> m_private;
    // Items below the row that the inbox does not show.
    int32_t m_hiddenCount = 0;

private:
    // Draws the strip from the thumbnail rectangle on; r ends where the next thumbnail would go.
    void drawThumbnails(Renderer* renderer, Rect& r);
    // A series row's geometry and upload state in r's height, from r's left to the content's right.
    void drawDetails(Renderer* renderer, const Rect& r);
};

// Everything of a row that must survive a rebuild; shared by the rows move-constructed from it.
class PatientNodePrivate : public Object {
    QEN_OBJECT(PatientNodePrivate)
public:
    PatientNodePrivate();
    ~PatientNodePrivate() override;

    PatientNode::Type m_type = PatientNode::Patient;
    SmartPointer<Datum> m_datum;
    TextActor m_titleText;
    // Brace-code markup.
    TextActor m_infoText;
    // Series rows: geometry and upload state right of the thumbnail.
    TextActor m_detailText;
    TextActor m_latestPostText;
    bool m_hasThumbnail = false;
    Rect m_thumbnailRect;
    String m_key;
    // 100-ns ticks since 1601-01-01 UTC; 0 none.
    int64_t m_lastEventTime = 0;
    String m_info;
    SmartPointer<Sprite> m_newBannerSprite;
    SmartPointer<Sprite> m_brokenSeriesSprite;
    bool m_isNew = false;
    bool m_missingSeries = false;
    // Frame time of the last latest-post refresh; 0 never.
    uint32_t m_latestPostStamp = 0;
    // Series rows: the series date the info text shows, and its formatted text (empty none).
    GregorianDate m_seriesDate;
    String m_seriesDateText;
};

} // namespace qen
