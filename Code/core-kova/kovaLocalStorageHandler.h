// kova::LocalStorageHandler: a mapper's table of records, one per renderer that drew it. A record is
// made on first use and the table enters the renderer's list of handlers then; the record ends when
// the renderer is reset or destroyed (it clears every handler in its list) or with the table, which
// leaves the list of every renderer it still holds a record for.
#pragma once

#include "core-kova/kovaBaseLocalStorageHandler.h"
#include "core-kova/kovaBaseRenderer.h"

#include <map>
#include <memory>

namespace kova {

template <class L>
class LocalStorageHandler : public BaseLocalStorageHandler {
public:
    LocalStorageHandler() = default;
    LocalStorageHandler(const LocalStorageHandler&) = delete;
    LocalStorageHandler& operator=(const LocalStorageHandler&) = delete;

    ~LocalStorageHandler() override {
        for (auto& [renderer, record] : m_Records)
            renderer->UnregisterLocalStorageHandler(this);
        m_Records.clear();
    }

    // The renderer's record, made (and the handler registered with the renderer) when it has none.
    // Null for no renderer: there is nobody to end the record.
    L* GetLocalStorage(BaseRenderer* renderer) {
        if (!renderer)
            return nullptr;
        std::unique_ptr<L>& record = m_Records[renderer];
        if (!record) {
            record = std::make_unique<L>();
            renderer->RegisterLocalStorageHandler(this);
        }
        return record.get();
    }

    void ClearLocalStorage(BaseRenderer* renderer, bool unregisterFromRenderer) override {
        if (unregisterFromRenderer && renderer)
            renderer->UnregisterLocalStorageHandler(this);
        m_Records.erase(renderer);
    }

    // Whether the renderer holds a record (does not make one).
    bool HasLocalStorage(const BaseRenderer* renderer) const {
        const auto entry = m_Records.find(const_cast<BaseRenderer*>(renderer));
        return entry != m_Records.end() && entry->second;
    }
    std::size_t GetNumberOfLocalStorages() const { return m_Records.size(); }

private:
    std::map<BaseRenderer*, std::unique_ptr<L>> m_Records;
};

} // namespace kova
