// The rectangle's script class: its corners as Float2 views into the rectangle.
#include "core/rendering/qenRect.h"
#include "glue-squirrel/qenSqVectors.h"

namespace qen {

void Rect::bindSqVM(qenSq::Object* scriptClass) {
    qenSq::addStatic(scriptClass, "getStaticClassName", &qenSq::SqGlobal<const char*>::Func0,
                     &Rect::getStaticClassName);
    qenSq::addField(scriptClass, "leftTop", &Rect::leftTop);
    qenSq::addField(scriptClass, "rightBottom", &Rect::rightBottom);
}

} // namespace qen
