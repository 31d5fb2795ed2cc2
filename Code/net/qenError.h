// qen::Error: the reason with which a query or a client ends, as text. Errors travel by smart
// pointer; the network layer never throws them.
#pragma once

#include "core/types/qenObject.h"
#include "core/types/qenString.h"

#include <exception>

namespace qen {

class Error : public Object, public std::exception {
    QEN_OBJECT(Error)

public:
    explicit Error(const char* description);

    const char* what() const noexcept override;
    virtual const char* getDescription() const;

private:
    String m_description;
};

} // namespace qen
