// qen::test camera doubles: a camera the test drives on the main thread, one that sends from its
// own capture thread, and the System's camera factory that hands them out. Shared by the camera
// screen's tests and its picture test.
#pragma once

#include "core/media/qenCamera.h"
#include "core/media/qenImage.h"
#include "core/types/qenSmartPointer.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qen::test {

// A camera driven by the test on the main thread; it records the commands it gets. Its frames
// lie `turns` clockwise quarter turns from upright (1: a phone's sensor, 0: a webcam).
class FakeCamera : public Camera {
public:
    explicit FakeCamera(const CameraParameters& parameters, int turns = 1)
        : Camera(parameters)
        , turns(turns) {}
    bool isValid() const override { return true; }
    int quarterTurnsToUpright() const override { return turns; }
    void control(Command command) override {
        commands.push_back(command);
        if (command == CommandStop)
            stoppedWhileConnected = signalFrame.isConnected();
    }
    std::vector<Command> commands;
    bool stoppedWhileConnected = false;
    int turns;
};

// A camera that sends its frames from its own capture thread once started, then one photo. While
// the gadget asks it to skip, it holds the frame back until asked again, as a camera whose
// consumer is busy; so every frame arrives, in order.
class ThreadedCamera : public Camera {
public:
    ThreadedCamera(const CameraParameters& parameters, std::vector<SmartPointer<Image>> frames, Image* photo)
        : Camera(parameters)
        , m_frames(std::move(frames))
        , m_photo(photo) {}
    ~ThreadedCamera() override { join(); }
    bool isValid() const override { return true; }
    void control(Command command) override {
        if (command != CommandStart || m_thread.joinable())
            return;
        m_thread = std::thread([this] {
            for (const SmartPointer<Image>& frame : m_frames) {
                while (delegateSkipFrame.send()) {
                    ++m_skipRequests;
                    std::this_thread::yield();
                }
                signalFrame.send(33, frame.get());
            }
            signalPhoto.send(m_photo.get());
            m_done = true;
        });
    }
    bool isDone() const { return m_done; }
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<int> m_skipRequests{0};

private:
    std::vector<SmartPointer<Image>> m_frames;
    SmartPointer<Image> m_photo;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// The System's camera factory in the tests: records what was asked and hands out its camera.
class CameraFactory : public qen::Object {
public:
    Camera* create(const CameraParameters& parameters) {
        asked.push_back(parameters);
        return camera.get();
    }
    std::vector<CameraParameters> asked;
    SmartPointer<Camera> camera; // null: the factory gives none
};

} // namespace qen::test
