// qen::DatumExtCube::SaveJob: the saving of one received cube as its record of the volume's cache
// file, in three steps on the extension's three save queues: checksum and encipher the record in
// place in the received packet (queue 0, a worker), write it at its reserved position (queue 1,
// a high-priority worker), then mark the cube stored (queue 2, the main thread). Each queue runs
// one job at a time in push order, so records are enciphered and written in arrival order.
#pragma once

#include "core/thread/qenTaskQueue.h"
#include "core/types/qenFormat.h"
#include "core/types/qenSmartPointer.h"
#include "repo/qenDatumExtCube.h"

#include <cstdint>

namespace qen {

class Packet;

class DatumExtCube::SaveJob : public Task {
    QEN_OBJECT(SaveJob)

public:
    // The job of cube `index` whose record begins at byte `position`; the packet's cargo is the
    // payload (payloadBytes of it) and is enciphered where it lies.
    SaveJob(DatumExtCube* cube, uint32_t index, Packet* packet, uint32_t payloadBytes, FormatID coding,
            uint64_t position);
    ~SaveJob() override;

    // Runs the step of the queue whose tag it is, then hands the job to the next queue.
    void kernel(TaskContext& context) override;

    // Builds the header and enciphers CRC, coding, payload and padding (a worker). Nothing when
    // the file needs repair; a cipher that is not keyed marks it.
    void stepCrcCrypt();
    // Writes the record and releases the packet (a worker). Nothing when the file needs repair;
    // a failed write marks it.
    void stepSaveStream();
    // Marks the cube stored and the item changed (the main thread). Nothing when the file needs
    // repair.
    void stepEpilog();

    // The extension; null once the job finished or was dropped.
    DatumExtCube* m_cube;
    uint32_t m_cubeIndex;
    // L: the payload's bytes.
    uint32_t m_payloadBytes;
    FormatID m_coding;
    // The received packet whose cargo is the payload; released after the write.
    SmartPointer<Packet> m_packet;
    // L, CRC, coding word, in file order; the last 8 bytes enciphered by the first step.
    unsigned char m_header[RecordHeaderBytes] = {};
    // P: zero bytes after the payload up to the record's 16-byte end, and their enciphered form.
    uint32_t m_paddingBytes = 0;
    unsigned char m_padding[16] = {};
    // Byte position of the record, reserved on receipt.
    uint64_t m_position;
};

} // namespace qen
