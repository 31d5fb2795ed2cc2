// qen::test::GLCallCounter: one counting shim per entry of the GL table, generated from the
// table's own list, each forwarding to the entry it replaced.
#include "support/qenGLCallCounter.h"

#include "glue-opengl/qenGLFunctions.h"

#include <utility>

namespace qen::test {

namespace {

// Expanding the table's function list again and again gives each GL entry a number, a name, and a
// step to install and remove its shim. A call then runs from the table into the shim, which
// reports its number to the active counter and passes the arguments on. Shims are plain static
// functions that carry no object, so they find the counter through s_active.
enum Entry {
#define QEN_GL_COUNTER_INDEX(name) Entry##name,
    QEN_GL_FUNCTIONS(QEN_GL_COUNTER_INDEX)
#undef QEN_GL_COUNTER_INDEX
        EntryCount
};

const char* const EntryNames[EntryCount] = {
#define QEN_GL_COUNTER_NAME(name) #name,
    QEN_GL_FUNCTIONS(QEN_GL_COUNTER_NAME)
#undef QEN_GL_COUNTER_NAME
};

GLCallCounter* s_active = nullptr;

template <int Index, class Function>
struct Shim;

// Index keeps entries of the same signature apart; without it they would share one forward
// pointer.
template <int Index, class Result, class... Arguments>
struct Shim<Index, Result (*)(Arguments...)> {
    static inline Result (*forward)(Arguments...) = nullptr;
    static Result call(Arguments... arguments) {
        if (s_active)
            s_active->noteCall(Index);
        return forward(std::forward<Arguments>(arguments)...);
    }
};

} // namespace

// Entries that are null stay null, so checks for a missing function still work. A second living
// counter would save a shim as its own forward target and recurse without end.
GLCallCounter::GLCallCounter()
    : m_counts(EntryCount, 0) {
    s_active = this;
#define QEN_GL_COUNTER_INSTALL(name)                                                                         \
    if (gl.name) {                                                                                           \
        Shim<Entry##name, decltype(gl.name)>::forward = gl.name;                                             \
        gl.name = &Shim<Entry##name, decltype(gl.name)>::call;                                               \
    }
    QEN_GL_FUNCTIONS(QEN_GL_COUNTER_INSTALL)
#undef QEN_GL_COUNTER_INSTALL
}

// An entry that no longer points at its shim was replaced meanwhile and keeps its newer value.
GLCallCounter::~GLCallCounter() {
#define QEN_GL_COUNTER_REMOVE(name)                                                                          \
    if (gl.name == &Shim<Entry##name, decltype(gl.name)>::call)                                              \
        gl.name = Shim<Entry##name, decltype(gl.name)>::forward;
    QEN_GL_FUNCTIONS(QEN_GL_COUNTER_REMOVE)
#undef QEN_GL_COUNTER_REMOVE
    s_active = nullptr;
}

void GLCallCounter::noteCall(int entry) {
    ++m_counts[size_t(entry)];
    if (recording)
        m_calls.push_back(EntryNames[entry]);
}

// An unknown or misspelled name gives 0, just like an entry that was not called.
unsigned GLCallCounter::count(const std::string& name) const {
    for (int entry = 0; entry < EntryCount; ++entry)
        if (name == EntryNames[entry])
            return m_counts[size_t(entry)];
    return 0;
}

unsigned GLCallCounter::total() const {
    unsigned sum = 0;
    for (unsigned count : m_counts)
        sum += count;
    return sum;
}

void GLCallCounter::reset() {
    m_counts.assign(EntryCount, 0);
    m_calls.clear();
}

} // namespace qen::test
