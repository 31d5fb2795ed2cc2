// The script classes of the framework core: the object base, the System, the touch state, the
// no-argument signal and the shared queue, and the script receivers those two hold.
#include "core/system/qenLogging.h"
#include "core/vm/qenVM.h"
#include "glue-squirrel/qenSqBindings.h"

namespace qenSq {

namespace {

// Starting commands, changing the environment and ending the process are for the program's
// own scripts: they run only while the VM allows process control, which the client never does.
template <SQFUNCTION Adapter>
SQInteger processControl(SQVM* vm, const char* name) {
    // The engine VM's shared foreign pointer leads back to the wrapper, so the check also holds
    // when the call comes from an engine thread that a script started.
    VM* engine = VM::fromEngineVM(vm);
    qen::VM* owner = engine ? engine->getFrameworkVM() : nullptr;
    // Refusal is the default: no wrapper, a stand-alone engine that was not attached to a
    // framework VM, and a framework VM without the permission all end here, before the adapter has
    // run.
    if (!owner || !owner->isProcessControlAllowed()) {
        // The method's name only: its arguments may be anything a script made up.
        QEN_LOG_WARNING << "[SQ] " << name << " refused";
        return raise(vm, "process control is not allowed");
    }
    // The check leaves the engine stack alone on this path, so the adapter finds the script's
    // arguments just as the engine passed them. The adapter is a template argument because an
    // SQFUNCTION has no parameter through which it could be handed over.
    return Adapter(vm);
}

// The types given to SqMember must match the member pointer that System::bindSqVM registers with
// this function; the SQFUNCTION type itself does not tie the two together.
SQInteger runCommand(SQVM* vm) {
    return processControl<&SqMember<qen::System, int>::Func1<const char*>>(vm, "runCommand");
}
SQInteger exitProcess(SQVM* vm) {
    return processControl<&SqMember<qen::System, void>::Func1<int>>(vm, "exitProcess");
}
SQInteger setEnv(SQVM* vm) {
    return processControl<&SqMember<qen::System, void>::Func2<const char*, const char*>>(vm, "setEnv");
}
SQInteger unsetEnv(SQVM* vm) {
    return processControl<&SqMember<qen::System, void>::Func1<const char*>>(vm, "unsetEnv");
}

// The methods a no-argument signal and a shared queue share in scripts.
template <class T>
void bindReceiverList(Object* scriptClass, void (T::*connect)(const Object&, const char*),
                      void (T::*disconnect)(const Object&, const char*), void (T::*send)()) {
    addStatic(scriptClass, "getStaticClassName", &SqGlobal<const char*>::Func0, &T::getStaticClassName);
    // Captureless lambdas turn into plain function pointers that take the object as a parameter.
    // Their type names T whichever class declares clear or isConnected, while a pointer to an
    // inherited member would name the base class.
    void (*clear)(T&) = [](T& list) { list.clear(); };
    bool (*isConnected)(T&) = [](T& list) { return list.isConnected(); };
    addMethod(scriptClass, "clear", &SqMember<T, void>::FuncF0, clear);
    addMethod(scriptClass, "isConnected", &SqMember<T, bool>::FuncF0, isConnected);
    addMethod(scriptClass, "connect", &SqMember<T, void>::template Func2<const Object&, const char*>,
              connect);
    addMethod(scriptClass, "disconnect", &SqMember<T, void>::template Func2<const Object&, const char*>,
              disconnect);
    addMethod(scriptClass, "send", &SqMember<T, void>::Func0, send);
}

} // namespace

} // namespace qenSq

namespace qen {

using qenSq::addField;
using qenSq::addMethod;
using qenSq::addStatic;
using qenSq::SqGlobal;
using qenSq::SqMember;

// The other bindings in this file call this on their own script class, so the base entries are
// written into each of them. They call it first and add their own entries after it.
void Object::bindSqVM(qenSq::Object* scriptClass) {
    addStatic(scriptClass, "getStaticClassName", &SqGlobal<const char*>::Func0, &Object::getStaticClassName);
    addMethod(scriptClass, "getReferenceCount", &SqMember<Object, int>::Func0C, &Object::getReferenceCount);
}

void TouchState::bindSqVM(qenSq::Object* scriptClass) {
    Object::bindSqVM(scriptClass);
}

void System::bindSqVM(qenSq::Object* scriptClass) {
    Object::bindSqVM(scriptClass);
    SQVM* vm = scriptClass->getVM();
    auto method = [&](const char* name, SQFUNCTION adapter, auto member) {
        addMethod(scriptClass, name, adapter, member);
    };
    addStatic(scriptClass, "getStaticClassName", &SqGlobal<const char*>::Func0, &System::getStaticClassName);
    method("printInformation", &SqMember<System, void>::Func0, &System::printInformation);
    method("getTime", &SqMember<System, uint32_t>::Func0, &System::getTime);
    method("randomUInt", &SqMember<System, uint32_t>::Func0, &System::randomUInt);
    method("getTouchState", &SqMember<System, TouchState*>::Func0, &System::getTouchState);
    method("getNumberOfArguments", &SqMember<System, int>::Func0C, &System::getNumberOfArguments);
    method("getArgument", &SqMember<System, const char*>::Func1C<unsigned>, &System::getArgument);
    // The process functions get their wrapper here in place of the plain adapter. The member
    // pointer is still passed along, since the wrapper ends in the adapter that calls it.
    method("runCommand", &qenSq::runCommand, &System::runCommand);
    method("exitProcess", &qenSq::exitProcess, &System::exitProcess);
    method("hasArgument", &SqMember<System, bool>::Func1C<const char*>, &System::hasArgument);
    method("getArgumentParameter", &SqMember<System, const char*>::Func1C<const char*>,
           &System::getArgumentParameter);
    addField(scriptClass, "signalApplicationTick", &System::signalApplicationTick, false);
    addField(scriptClass, "deferredMainThreadCall", &System::deferredMainThreadCall, false);
    method("sleep", &SqMember<System, void>::Func1<unsigned>, &System::sleep);
    method("setEnv", &qenSq::setEnv, &System::setEnv);
    method("unsetEnv", &qenSq::unsetEnv, &System::unsetEnv);
    // Reading the environment uses the plain adapter; only setEnv and unsetEnv depend on the
    // process control permission.
    method("getEnv", &SqMember<System, const char*>::Func1C<const char*>, &System::getEnv);
    (void)vm;
}

template <>
void Signal<void()>::bindSqVM(qenSq::Object* scriptClass) {
    using Self = Signal<void()>;
    Object::bindSqVM(scriptClass);
    // The casts select the overloads that take a script object and a member name.
    qenSq::bindReceiverList<Self>(
        scriptClass, static_cast<void (Self::*)(const qenSq::Object&, const char*)>(&Self::connect),
        static_cast<void (Self::*)(const qenSq::Object&, const char*)>(&Self::disconnect),
        static_cast<void (Self::*)()>(&Self::send));
}

void SharedQueue<void()>::bindSqVM(qenSq::Object* scriptClass) {
    using Self = SharedQueue<void()>;
    Object::bindSqVM(scriptClass);
    // Scripts use the signal's names for the queue too: connect is add, disconnect is remove and
    // send is run.
    qenSq::bindReceiverList<Self>(
        scriptClass, static_cast<void (Self::*)(const qenSq::Object&, const char*)>(&Self::add),
        static_cast<void (Self::*)(const qenSq::Object&, const char*)>(&Self::remove), &Self::run);
}

void SharedQueue<void()>::add(const qenSq::Object& object, const char* name) {
    // No equal pair is looked for here, and remove() stops at its first match: a pair that went in
    // twice needs two removes.
    enqueue(new internal::FunctorConn<void()>(object, name));
}

void SharedQueue<void()>::remove(const qenSq::Object& object, const char* name) {
    Conn* removed = nullptr;
    {
        MutexLock lock(m_mutex);
        for (Conn* connection = m_list.first(); connection; connection = connection->m_next) {
            // The list is one of general connections; one that is not a script receiver gives null
            // here and is passed over.
            auto* functor = dynamic_cast<internal::FunctorConn<void()>*>(connection);
            if (functor && functor->isSame(object, name)) {
                m_list.unlink(connection);
                // Deleting the connection releases script values, which can destroy further
                // objects. Under the lock, a destructor that came back to this queue would meet a
                // mutex already held.
                removed = connection;
                break;
            }
        }
    }
    // Deleted outside the lock, as every call of this queue.
    delete removed;
}

namespace internal {

namespace {
qenSq::Functor makeFunctor(const qenSq::Object& object, const char* name) {
    SQVM* vm = object.getVM();
    sq_pushstring(vm, name ? name : "", -1);
    qenSq::Object key(vm);
    key.initializeFromStack();
    // The member is looked up once, when the functor is made. A connection therefore keeps calling
    // the function found at that time, even if the script later puts another one into the slot. A
    // missing member does not fail here; Execute() reports it.
    qenSq::Object closure = qenSq::Object::adopt(vm, object.getSlotAddRef(key));
    return qenSq::Functor(object, closure);
}
} // namespace

FunctorConn<void()>::FunctorConn(const qenSq::Object& object, const char* name)
    : m_functor(new qenSq::Functor(makeFunctor(object, name)))
    , m_engine(qenSq::VM::fromEngineVM(object.getVM())) {
    // m_engine is non-null exactly while this connection is registered with the wrapper, which is
    // how the destructor knows whether it has to leave the set.
    if (m_engine)
        m_engine->addReceiver(this);
}

FunctorConn<void()>::~FunctorConn() {
    if (m_engine)
        m_engine->removeReceiver(this);
    delete m_functor;
}

// Called by the closing qenSq::VM, which has already taken this receiver out of its set, so
// m_engine is just cleared.
void FunctorConn<void()>::detach() {
    m_engine = nullptr;
    qenSq::Functor* functor = m_functor;
    // Both members are null before the functor goes, and the delete works on a local copy. If
    // releasing the script values reaches this connection again, or even deletes it, the functor
    // is not deleted twice.
    m_functor = nullptr;
    delete functor;
}

// A connection may outlive its engine: once detached it can stay in its signal or queue, and
// running it does nothing.
void FunctorConn<void()>::Execute() {
    if (!m_functor)
        return;
    // A script error was reported by the engine; the signal or queue goes on.
    if (m_functor->call())
        return;
    // The engine reports only errors inside scripts: a receiver object without the member
    // gets its line here.
    const SQObjectType type = m_functor->getClosure()._type;
    // With a real closure, the failure was an error inside the script and is already in the log; a
    // second line would only repeat it.
    if (type != OT_CLOSURE && type != OT_NATIVECLOSURE)
        QEN_LOG_ERROR << "[SQ] script receiver without the member it was connected with";
}

// The name is resolved afresh, so the comparison is with what the slot holds now, not with the
// name given at connect time. A detached connection matches nothing.
bool FunctorConn<void()>::isSame(const qenSq::Object& object, const char* name) const {
    return m_functor && *m_functor == makeFunctor(object, name);
}

} // namespace internal

} // namespace qen
