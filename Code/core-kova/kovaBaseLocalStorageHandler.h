// kova::BaseLocalStorageHandler: what a renderer knows of a mapper's table of per-renderer records.
// The renderer empties the records kept for it when it is reset or destroyed.
#pragma once

namespace kova {

class BaseRenderer;

class BaseLocalStorageHandler {
public:
    virtual ~BaseLocalStorageHandler() = default;
    // Drops the renderer's record; with the flag, the handler also leaves the renderer's list.
    virtual void ClearLocalStorage(BaseRenderer* renderer, bool unregisterFromRenderer) = 0;
};

} // namespace kova
