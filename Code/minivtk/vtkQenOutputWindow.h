// vtkQenOutputWindow: the bridge from the rendering library's error and warning texts to the
// framework log. Each text becomes one log line tagged "[VTK] " at error or warning level;
// debug texts are dropped and nothing is written to the standard streams.
#pragma once

#include <vtkOutputWindow.h>

class vtkQenOutputWindow : public vtkOutputWindow {
public:
    static vtkQenOutputWindow* New();
    vtkTypeMacro(vtkQenOutputWindow, vtkOutputWindow);

    // Makes the bridge the library's output window and silences the library's own logger on the
    // standard error stream. Idempotent; the program's threaded filters call it when created.
    static void Install();

    void DisplayText(const char* text) override;
    void DisplayErrorText(const char* text) override;
    void DisplayWarningText(const char* text) override;
    void DisplayGenericWarningText(const char* text) override;
    void DisplayDebugText(const char* text) override;

protected:
    vtkQenOutputWindow() = default;
    ~vtkQenOutputWindow() override = default;

private:
    vtkQenOutputWindow(const vtkQenOutputWindow&) = delete;
    void operator=(const vtkQenOutputWindow&) = delete;
};
