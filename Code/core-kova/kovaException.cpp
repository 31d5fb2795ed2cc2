// kova::Exception and the ITK-style error text.
#include "core-kova/kovaException.h"

#include <itkLightObject.h>

namespace kova {

Exception::Exception(const char* file, unsigned int line, const char* description, const char* location)
    : itk::ExceptionObject(file, line, description, location) {}

void throwItkError(const itk::LightObject* object, const char* file, unsigned int line,
                   const std::string& message) {
    std::ostringstream description;
    // A null object is allowed: the class name then reads "(null)", and the address is printed as
    // a plain pointer, never followed.
    description << "itk::ERROR: " << (object ? object->GetNameOfClass() : "(null)") << "("
                << static_cast<const void*>(object) << "): " << message;
    // Throws the ITK base class itself, so a handler for kova::Exception alone does not catch this
    // error.
    throw itk::ExceptionObject(file, line, description.str(), "unknown");
}

} // namespace kova
