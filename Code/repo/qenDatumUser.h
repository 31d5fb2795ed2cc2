// qen::DatumUser: the interface of whatever holds a data item open (an image view, the audio
// player or recorder). The item lists its users in order of arrival and owns none of them.
// qen::DatumUserView is the user that shows one slice of the item's volume; it carries the
// order in which its volume's cubes are fetched and loaded (qen::DatumExtCube::preparePrediction).
#pragma once

#include "core/types/qenContainers.h"

#include <cstdint>

namespace qen {

class DatumUser {
public:
    virtual ~DatumUser() = default;
    // True while the user records into the item (the audio recorder does).
    virtual bool DatumUser_isRecording() { return false; }
};

class DatumUserView : public DatumUser {
public:
    // The slice index shown along the axis.
    virtual int DatumUserView_getSlice() = 0;
    // The axis shown: 0, 1 or 2; -1 while nothing is shown.
    virtual int DatumUserView_getAxis() = 0;

    // Prediction state, written by the volume's preparePrediction and read by the cube choice.
    // Slab indices along m_predictionAxis in the order the view needs them, each slab once.
    Vector<uint32_t> m_slabOrder;
    // Cubes in one slab: cubes along m_slabAxisU times cubes along m_slabAxisV.
    uint32_t m_cubesPerSlab = 0;
    // Axis of the prepared order; -1 while none is prepared.
    int32_t m_predictionAxis = -1;
    // The axes inside a slab; U varies fastest.
    int32_t m_slabAxisU = 0;
    int32_t m_slabAxisV = 0;
    // -1, 0 or +1: the sign of the last slice change.
    int32_t m_direction = 0;
    // The slice the order was prepared for.
    int32_t m_lastSlice = 0;
    // Slice to slab: a slab is 32 slices.
    int32_t m_slabShift = 5;
    // Slabs along m_predictionAxis.
    int32_t m_slabCount = 0;
};

} // namespace qen
