// qen::test::PresentationStateFixture: the CT phantom at 256 x 256 x 64 voxels of 0.7 x 0.7 x
// 2.5 mm (CT, DICOM and policy extensions, series and SOP class UIDs) shown transversally in a
// 256 x 256 view on slice 12 at level/window 40/400, theme size A 32, the overlay and the
// annotation controller laid over the view; annotations are placed in world millimetres.
// Presentation-state coordinates of a world point are (x / 0.7, 256 - y / 0.7).
#pragma once

#include "core-kova/kovaDisplayGeometry.h"
#include "core-kova/kovaVtkPropRenderer.h"
#include "core/gui/qenTheme.h"
#include "core/types/qenPacket.h"
#include "pellix-client/qenAnnotationController.h"
#include "pellix-client/qenGadgetPresentationState.h"
#include "pellix-client/qenGadgetRenderWindow.h"
#include "pellix-client/qenView.h"
#include "pellix-client/qenViewFixture.h"
#include "repo/qenDatumExtAnno.h"
#include "repo/qenDatumExtDICOM.h"
#include "repo/qenDatumExtPresentationState.h"
#include "repo/qenRepositoryProtocol.h"
#include "support/qenWidgetTheme.h"

#include <initializer_list>

namespace qen::test {

template <class Base>
class PresentationStateFixture : public Base {
protected:
    static constexpr float Size = 256;
    static constexpr int Slice = 12;
    static constexpr float Spacing = 0.7f;
    static constexpr const char* SeriesUID = "1.2.826.0.1.3680043.8.498.1";
    static constexpr const char* CTImageStorage = "1.2.840.10008.5.1.4.1.1.2";

    // The phantom in the view on slice 12, everything laid out.
    GadgetRenderWindow* show(uint64_t serial = 1) {
        useGeneratedFonts(this->system());
        Theme* theme = this->system().getTheme();
        theme->m_sizeA = 32;
        theme->m_sizeB = 8;
        theme->m_sizeC = 40;
        theme->m_sizeD = 4;
        PhantomDatumOptions options;
        options.size = {256, 256, 64};
        options.spacing = {0.7, 0.7, 2.5};
        series = this->phantom(options, serial);
        series->ext->dicom->seriesInstanceUID = SeriesUID;
        series->ext->dicom->sopClassUid = CTImageStorage;
        this->view->setDatum(series, this->defaults());
        return layOut();
    }
    // Bounds, layout and one timer step of the view's gadgets; slice 12 and 40/400.
    GadgetRenderWindow* layOut() {
        GadgetRenderWindow* window = this->view->getRenderWindow();
        const Rect bounds{Float2(0, 0), Float2(Size, Size)};
        window->setBounds(bounds);
        window->validateLayout();
        window->onTimer(1);
        window->kovaSetCurrentSlicePosition(Slice);
        window->kovaSetLevelWindow(Float2(40, 400));
        window->onTimer(1);
        overlay()->setBounds(bounds);
        controller()->bounds = bounds;
        controller()->onLayout();
        return window;
    }
    GadgetRenderWindow* window() { return this->view->getRenderWindow(); }
    GadgetPresentationState* overlay() { return this->view->getPresentationStateOverlay(); }
    AnnotationController* controller() { return this->view->getAnnotationController(); }
    kova::DisplayGeometry* display() { return window()->getToolkitRenderer()->GetDisplayGeometry(); }

    // An annotation of the shown series at the world points.
    DatumExtAnno* add(DatumExtAnno::Type type, std::initializer_list<Float2> world, int slice = Slice,
                      int mode = 0) {
        SmartPointer<DatumExtAnno> annotation(new DatumExtAnno(type));
        annotation->slicePosition = slice;
        annotation->viewMode = mode;
        size_t i = 0;
        for (const Float2& p : world)
            annotation->handles[i++]->position = p;
        series->ext->annotations.push_back(annotation);
        return annotation.get();
    }
    static Float2 ps(const Float2& world) { return Float2(world.x / Spacing, Size - world.y / Spacing); }
    // A gadget point (y down) of the world point, as the toolkit's display geometry puts it.
    Float2 screen(const Float2& world) {
        kova::Point2D mm, at;
        mm[0] = world.x;
        mm[1] = world.y;
        display()->WorldToDisplay(mm, at);
        return Float2(float(at[0]), float(display()->GetDisplayHeight() - at[1]));
    }

    // The record 215 of the item as the repository wrote it to the local store, decoded.
    SmartPointer<DatumExtPresentationState> storedState(Datum* datum) {
        this->repository->slotSyncUnsaved();
        Item key = this->repository->storeItem;
        key.addString("data");
        key.addGUID(datum->datumGUID);
        key.addString("ext_presentationState");
        SmartPointer<Packet> packet(new Packet(RepositoryProtocol::DatumExtPresentationState, -1));
        if (!key.fetchPacket(packet.get()))
            return nullptr;
        return DatumExtPresentationState::createFromPacket(packet.get());
    }

    Datum* series = nullptr;
};

} // namespace qen::test
