// qen::BitmapFont: finding the font resource.
#include "core/rendering/qenBitmapFont.h"

#include "core/types/qenBuffer.h"

namespace qen {

bool BitmapFont::loadFromResources(const String& name) {
    Buffer file;
    if (!file.loadFromResource((name + ".fnt").c_str(), false))
        return false;
    // The BMFont parser and the page sprites arrive with the font reader; until then a font file
    // that exists is not understood, and the font stays empty.
    return false;
}

} // namespace qen
