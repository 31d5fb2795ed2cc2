// kova::Exception, the toolkit's own exception (an itk::ExceptionObject whose description grows with
// <<), the ITK-style error that names the failing object's class and address, and the toolkit's error
// line in the framework log.
#pragma once

#include "core/system/qenLogging.h"

#include <itkMacro.h>

#include <sstream>
#include <string>

namespace itk {
class LightObject;
}

namespace kova {

class Exception : public itk::ExceptionObject {
public:
    explicit Exception(const char* file, unsigned int line, const char* description = "",
                       const char* location = "unknown");

    const char* GetNameOfClass() const override { return "ClassName"; }

    // Appends to the description.
    template <class T>
    Exception& operator<<(const T& value) {
        std::ostringstream text;
        text << GetDescription() << value;
        SetDescription(text.str());
        return *this;
    }
};

// Throws an itk::ExceptionObject whose description is "itk::ERROR: <class>(<address>): <message>",
// with the location "unknown", as ITK itself wrote its errors before 5.0.
[[noreturn]] void throwItkError(const itk::LightObject* object, const char* file, unsigned int line,
                                const std::string& message);

} // namespace kova

#define KOVA_THROW_EXCEPTION(text) throw ::kova::Exception(__FILE__, __LINE__) << text
#define KOVA_THROW_ITK_ERROR(object, message) ::kova::throwItkError((object), __FILE__, __LINE__, (message))
// One error line in the framework log, led by where it was raised ("In <source>, l.<line>: "); the text
// is streamed in behind it.
#define KOVA_LOG_ERROR_AT_SOURCE QEN_LOG_ERROR << "In " << __FILE__ << ", l." << __LINE__ << ": "
