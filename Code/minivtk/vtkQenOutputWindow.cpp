// vtkQenOutputWindow: one framework log statement per text. The statement drops the text's
// trailing blank lines (the library ends every message with two line breaks) and keeps the
// inner ones.
#include "minivtk/vtkQenOutputWindow.h"

#include "core/system/qenLogging.h"

#include <vtkLogger.h>
#include <vtkObjectFactory.h>

vtkStandardNewMacro(vtkQenOutputWindow);

namespace {

void logText(int level, const char* text) {
    QEN_LOG(level) << "[VTK] " << text;
}

} // namespace

void vtkQenOutputWindow::Install() {
    if (vtkQenOutputWindow::SafeDownCast(vtkOutputWindow::GetInstance()))
        return;
    vtkQenOutputWindow* window = vtkQenOutputWindow::New();
    vtkOutputWindow::SetInstance(window);
    window->Delete();
    // The library's error and warning macros also write to its logger, which prints on the
    // standard error stream unless told not to.
    vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
}

void vtkQenOutputWindow::DisplayText(const char* text) {
    logText(qen::logging::Info, text);
}

void vtkQenOutputWindow::DisplayErrorText(const char* text) {
    logText(qen::logging::Error, text);
}

void vtkQenOutputWindow::DisplayWarningText(const char* text) {
    logText(qen::logging::Warning, text);
}

void vtkQenOutputWindow::DisplayGenericWarningText(const char* text) {
    logText(qen::logging::Warning, text);
}

void vtkQenOutputWindow::DisplayDebugText(const char*) {}
