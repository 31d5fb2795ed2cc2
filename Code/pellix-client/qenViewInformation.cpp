// qen::View: what the view writes into its information layer every frame: the information
// text, the scale bar's factor, the three view colours and the state of the thirteen buttons.
//
// Every text that comes from the item, the archive or another user (names, descriptions, IDs,
// dates that do not decode, flags) is escaped for the markup before it joins the text, so a
// patient named "{color:red}" shows those characters rather than switching colours. Stored values
// stay as they came. Nothing here is logged: the text holds patient data.
#include "pellix-client/qenView.h"

#include "core/gui/qenGadgetButton.h"
#include "core/gui/qenGadgetMaximize.h"
#include "core/gui/qenTheme.h"
#include "core/rendering/qenColorPreset.h"
#include "core/rendering/qenColorUtil.h"
#include "core/system/qenSystem.h"
#include "pellix-client/inbox/qenPatientList.h"
#include "pellix-client/qenGadgetInformationLayer.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenRotationMotionSwiveller.h"
#include "pellix-client/qenZadiviVavivu.h"
#include "pellix/qenPellixViewerLogic.h"
#include "repo/qenDICOMString.h"
#include "repo/qenDatumExtCube.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtImage.h"
#include "repo/qenDatumExtPresentationState.h"

#include <cmath>

namespace qen {

namespace {

// DICOM tags a structured report shows.
constexpr uint32_t TagReferringPhysician = 0x00080090;
constexpr uint32_t TagVerificationFlag = 0x0040A493;
constexpr uint32_t TagCompletionFlag = 0x0040A491;

constexpr const char* Eol = "{eol}";
constexpr const char* Spacer = "{spacer}";
constexpr const char* HalfSpacer = "{half_spacer}";
constexpr const char* White = "{color:white}";
// Shown in place of a level or window that is not a number.
constexpr const char* NotANumber = "\xE2\x80\x94";

// The colour code of the labels, made once.
const String& labelCode() {
    static const String code = util::color2escape(ColorPreset::MediumPrimary);
    return code;
}

String translated(const char* key) {
    const char* text = Object::tr(key);
    return text ? String(text) : String();
}

String withColon(const char* key) {
    return translated(key) + ": ";
}

String esc(const String& text) {
    return util::escapeMarkup(text);
}

// "%.0f" of the value, a dash when it is not finite.
String wholeNumber(double value) {
    return std::isfinite(value) ? String::format("%.0f", value) : String(NotANumber);
}

bool isViewMaximised(const ZadiviVavivu* shell) {
    const GadgetMaximize* maximiser = shell ? shell->getMaximiser() : nullptr;
    return maximiser && maximiser->m_overlay;
}

int viewLimit() {
    const Theme* theme = internal::g_system ? internal::g_system->getTheme() : nullptr;
    return theme ? theme->m_maxViews : 0;
}

const char* viewModeIcon(int mode) {
    switch (mode) {
    case GadgetRenderWindow::Coronal:
        return "icon-view-coronal.png";
    case GadgetRenderWindow::Sagittal:
        return "icon-view-sagittal.png";
    case GadgetRenderWindow::Volume3D:
        return "icon-view-3d.png";
    default:
        return "icon-view-transversal.png";
    }
}

} // namespace

void View::addLine(String& text, const char* label, const String& value, const String& separator) {
    if (value.empty())
        return;
    if (!text.empty())
        text += separator;
    if (label) {
        text += labelCode();
        text += label;
        text += White;
    }
    text += value;
}

Float4 View::getViewColor(int index) {
    // Each base colour lightened by a quarter and scaled by 0.8.
    static const Float4 table[4] = {
        (ColorPreset::Red + Float4(0.25f, 0.25f, 0.25f, 0.25f)) * 0.8f,
        (ColorPreset::Green + Float4(0.25f, 0.25f, 0.25f, 0.25f)) * 0.8f,
        (ColorPreset::Blue + Float4(0.25f, 0.25f, 0.25f, 0.25f)) * 0.8f,
        (ColorPreset::Yellow + Float4(0.25f, 0.25f, 0.25f, 0.25f)) * 0.8f,
    };
    return table[index & 3];
}

int View::chooseViewColorIndex(int viewMode, int& mask) {
    int i = viewMode >= 0 && viewMode < 4 ? viewMode : 3;
    if (mask & (1 << i))
        i = 3;
    while ((mask & (1 << i)) && (mask & 15) != 15)
        i = (i + 1) % 4;
    mask |= 1 << i;
    return i;
}

void View::updateInformationLayer() {
    GadgetInformationLayer* layer = m_informationLayer.get();
    GadgetRenderWindow* window = m_renderWindow.get();
    ZadiviVavivu* shell = m_shell;
    const bool info = !shell || shell->getInformationLayerSwitch() != 0;
    View* activeView = shell ? shell->getActiveView() : nullptr;
    const bool active = activeView == this;
    const size_t viewCount = shell ? shell->getViews().size() : 1;
    const bool maximised = isViewMaximised(shell);

    // 1. Labels and separators by the room the text has.
    layer->pixelsPerMillimetre = 0;
    const float line = layer->mainText.getLineHeight();
    const bool compact = layer->textRect.width() < 16 * line || !info;
    const String separator = !info || layer->textRect.height() < 24 * line ? Spacer : Eol;
    // With the switch off the few lines left share one line.
    const String blockSeparator = info ? Eol : Spacer;
    Datum* datum = m_datum.get();
    const bool shown = datum && (datum->getDataNode() || datum->ext->structuredReport);
    const DatumExtImage* image = datum ? datum->ext->image.get() : nullptr;
    const DatumExtDICOM* dicom = datum ? datum->ext->dicom.get() : nullptr;
    const bool report = datum && datum->ext->structuredReport;
    const int mode = window->kovaGetViewMode();

    // 2. The text.
    String text;
    if (shown) {
        if (image)
            layer->showScaleBar = true;
        else if (report)
            layer->showScaleBar = false;

        const float ratio = datum->getDownloadedRatio();
        if (ratio < 1 && image) {
            // Green on a good connection, red without one, as the download bar's missing part.
            const float q = datum->getRemoteConnectionQuality();
            String value = util::color2escape(ColorPreset::Green * q + ColorPreset::Red * (1 - q));
            const DatumExtCube* cube = datum->ext->cube.get();
            if (cube && cube->hasFile())
                value += String::format("%d%s", int(ratio * 100), "%");
            else
                value += translated("queued") + White + " ";
            addLine(text, compact ? nullptr : "Download: ", value, blockSeparator);
            // Out of reach, the download stands still: the view says why, and that it goes on
            // by itself once the server is back.
            const PellixViewerLogic* viewerLogic = logic();
            if (viewerLogic && viewerLogic->isWaitingForServer())
                addLine(text, nullptr, White + translated("download-waits-for-server"), blockSeparator);
        }

        String block;
        if (info && image && image->dimensionInterpretation != 1 && mode >= 0 && mode <= 2) {
            const String sliceLabel = compact ? String("S: ") : withColon("slice");
            addLine(block, sliceLabel.c_str(),
                    String::format("%d/%d", window->kovaGetCurrentSlicePosition() + 1,
                                   window->kovaGetNumberOfSlices()),
                    HalfSpacer);
            const int slabs = window->kovaGetThickSlices();
            if (slabs > 0) {
                const String slabLabel = compact ? String("T: ") : withColon("slabs");
                addLine(block, slabLabel.c_str(), String::format("%d", 2 * slabs + 1), HalfSpacer);
            }
        }
        if (info && image && mode != GadgetRenderWindow::Volume3D) {
            float level = window->getLevel();
            float width = window->getWindow();
            // A series stored inverted shows its own grey scale as the positive one.
            if (dicom && dicom->windowAvailable && dicom->windowInverted)
                width = -width;
            String windowText = wholeNumber(std::fabs(width));
            if (width < 0) {
                windowText += " (";
                windowText += util::color2escape(ColorPreset::Primary);
                windowText += compact ? String("inv") : translated("inverted");
                windowText += White;
                windowText += ")";
            }
            String levelWindow;
            addLine(levelWindow, compact ? "L: " : "Level: ", wholeNumber(level), HalfSpacer);
            addLine(levelWindow, compact ? "W: " : "Window: ", windowText, HalfSpacer);
            addLine(block, nullptr, levelWindow, separator);
        }
        addLine(text, nullptr, block, blockSeparator);

        if (dicom) {
            if (info) {
                String series;
                const String seriesLabel = report ? String("Report: ") : withColon("series");
                addLine(series, seriesLabel.c_str(), esc(dicom->seriesDescription), HalfSpacer);
                if (dicom->dateAvailable) {
                    const char* key = dicom->dateAvailable == 1   ? "series-date"
                                      : dicom->dateAvailable == 2 ? "content-date"
                                      : dicom->dateAvailable == 3 ? "acquisition-date"
                                                                  : "date";
                    addLine(series, withColon(key).c_str(), dicom->date.formatAsShortTextDateTime(nullptr),
                            HalfSpacer);
                }
                addLine(text, nullptr, series, blockSeparator);
                // The repository's modality line carries its own markup (the lossy and reduced
                // marks) and escapes the DICOM text in it: escaping it again would show the codes.
                if (!report && separator == Eol)
                    addLine(text, withColon("modality").c_str(), datum->getHRModality().utf8_fix(),
                            blockSeparator);
            }

            // Only the IDs the item has are joined: an unknown study ID or series number leaves
            // no dangling separators, and an item without any shows no IDs line.
            const String colon = labelCode() + ":" + White;
            String ids;
            for (const String* id : {&dicom->patientID, &dicom->studyID, &dicom->seriesNumber})
                addLine(ids, nullptr, esc(id->trim_spaces()), colon);
            addLine(text, "ID: ", ids, blockSeparator);

            String name = esc(DICOMString(dicom->patientName).decodeName());
            if (!dicom->patientSex.trim_spaces().empty())
                name += " (" + DICOMString(dicom->patientSex).decodeGender() + ")";
            String nameLine;
            addLine(nameLine, withColon("name").c_str(), name, HalfSpacer);

            if (!info) {
                addLine(text, nullptr, nameLine, blockSeparator);
            } else {
                addLine(nameLine, withColon("birth").c_str(),
                        esc(DICOMString(dicom->patientBirth).decodeDateAsString(false)), HalfSpacer);
                addLine(text, nullptr, nameLine, blockSeparator);
                const String study = dicom->studyDescription.empty() ? translated("study-unknown")
                                                                     : esc(dicom->studyDescription);
                addLine(text, withColon("study").c_str(), study, blockSeparator);

                if (report) {
                    addLine(text, withColon("referring-physician").c_str(),
                            esc(dicom->getExtraTagAsString(TagReferringPhysician)), blockSeparator);
                    String flags;
                    addLine(flags,
                            "Verification flag: ", esc(dicom->getExtraTagAsString(TagVerificationFlag)),
                            HalfSpacer);
                    addLine(flags, "Completion flag: ", esc(dicom->getExtraTagAsString(TagCompletionFlag)),
                            HalfSpacer);
                    addLine(text, nullptr, flags, blockSeparator);
                }
            }
        }

        const DatumExtPresentationState* state =
            m_auxiliaryDatum ? m_auxiliaryDatum->ext->presentationState.get() : nullptr;
        if (info && state && mode == GadgetRenderWindow::Transversal) {
            String value = esc(state->contentDescription);
            const DatumExtDICOM* stateDicom = m_auxiliaryDatum->ext->dicom.get();
            if (!value.empty() && stateDicom && stateDicom->dateAvailable) {
                value += HalfSpacer;
                value += "{tr:date}: ";
                value += White;
                value += stateDicom->date.formatAsShortTextDateTime(nullptr);
            }
            addLine(text, withColon("presentation-state").c_str(), value, blockSeparator);
        }

        if (datum->getDataNode())
            layer->pixelsPerMillimetre = 1 / window->kova2dGetScale();
    }

    // 4. Colours: the active view in Primary; a view of the active view's item in another
    // orientation in a colour of its own, which also marks its plane in the other views.
    Float4 other = ColorPreset::Black, edge = ColorPreset::Black, frame = ColorPreset::Gray;
    if (active) {
        other = edge = frame = ColorPreset::Primary;
    } else if (shell && datum && activeView && activeView->getDatum() == datum &&
               !(image && image->dimensionInterpretation == 1) && mode != GadgetRenderWindow::Volume3D) {
        int mask = int(shell->getViewColorMask());
        const int index = chooseViewColorIndex(mode, mask);
        shell->setViewColorMask(uint32_t(mask));
        edge = frame = getViewColor(index);
    }
    layer->otherEdgeColor.setColor(other);
    layer->edgeColor.setColor(edge);
    layer->frameColor.setColor(frame);

    // 5. to 7. The buttons.
    GadgetButton* viewModeButton = layer->viewModeButton.get();
    GadgetButton* splitButton = layer->splitButton.get();
    GadgetButton* coactButton = layer->coactButton.get();
    GadgetButton* lwPresetsButton = layer->lwPresetsButton.get();
    layer->vrPresetsButton->setActive(false);
    if (!(info && shown)) {
        for (GadgetButton* button :
             {viewModeButton, splitButton, coactButton, layer->minimizeButton.get(),
              layer->maximizeButton.get(), layer->shareButton.get(), layer->previousSeriesButton.get(),
              layer->nextSeriesButton.get(), layer->nextPresentationStateButton.get(), lwPresetsButton})
            button->setActive(false);
        layer->closeButton->setActive(info && viewCount >= 2);
        layer->inboxButton->setActive(!shown && viewCount == 1);
    } else {
        const bool stack =
            image && (image->dimensionInterpretation == 1 || image->dimensionInterpretation == 2);
        viewModeButton->setActive(!stack);
        const bool swivel =
            shell && shell->getRotationMotionSwiveller() && shell->getRotationMotionSwiveller()->isEnabled();
        layer->setViewModeIcon(swivel ? "icon-rotationdevicemotion.png" : viewModeIcon(mode));

        if (active) {
            splitButton->setActive(!(int(viewCount) >= viewLimit() || maximised));
            layer->closeButton->setActive(true);
            const PellixViewerLogic* viewerLogic = logic();
            const bool shared = (datum->flags & Datum::FlagSharedPresentationState) != 0;
            layer->shareButton->setActive(!shared && !(viewerLogic && viewerLogic->isMessagingDisabled()));
            if (shared)
                text.clear();
            coactButton->setActive(false);
            layer->maximizeButton->setActive(!(viewCount == 1 || maximised));
            layer->inboxButton->setActive(true);
            PatientList* patients = shell ? shell->getPatientList() : nullptr;
            const GUID user = viewerLogic ? viewerLogic->m_localUserGUID : GUID();
            layer->previousSeriesButton->setActive(patients && patients->findPrevSeries(datum, user));
            layer->nextSeriesButton->setActive(patients && patients->findNextSeries(datum, user));
            // On while the shell's action has a state to step to.
            layer->nextPresentationStateButton->setActive(
                patients && patients->findPresentationStateAfter(datum, m_auxiliaryDatum.get(), user));
            lwPresetsButton->setActive(mode != GadgetRenderWindow::Volume3D);
        } else {
            const bool coacting = activeView && activeView->getCoactingSet() == m_coactingSet.get();
            coactButton->setActive(true);
            layer->setCoactIcon(coacting ? "icon-chain-closed.png" : "icon-chain-open.png");
            coactButton->m_normalFrontColor = coacting ? ColorPreset::Secondary : ColorPreset::White;
            coactButton->setColorBySelection(false);
            for (GadgetButton* button :
                 {splitButton, layer->closeButton.get(), layer->maximizeButton.get(),
                  layer->shareButton.get(), layer->inboxButton.get(), layer->previousSeriesButton.get(),
                  layer->nextSeriesButton.get(), layer->nextPresentationStateButton.get(), lwPresetsButton})
                button->setActive(false);
        }
        layer->minimizeButton->setActive(maximised);
    }

    // 8. The item's policy has the last word.
    if (!m_multipleViewsAllowed)
        splitButton->setActive(false);
    if (!m_mprAllowed)
        viewModeButton->setActive(false);
    if (!m_levelWindowPresetsAllowed)
        lwPresetsButton->setActive(false);
    if (m_presentationLocked) {
        viewModeButton->setActive(false);
        lwPresetsButton->setActive(false);
        coactButton->setActive(false);
    }

    // 3. The text, emptied for an item saved for sharing.
    layer->mainText.setText(std::move(text));
}

} // namespace qen
