// qen_frame_watch: a library the tests preload into the built program (LD_PRELOAD) to see from
// outside when it draws. It writes one line to the file named by QEN_FRAME_WATCH for every frame
// the program presents ("frame"), for every input event its step takes from the window ("input"
// and the SDL event type in hexadecimal), for the end of every step's event poll ("step", the
// poll finding no further event) and for every read of bytes from a server's connection
// ("receive": a recv without waiting that returned bytes). The calls go on unchanged.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int watchFile() {
    static const int file = [] {
        const char* path = std::getenv("QEN_FRAME_WATCH");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return file;
}

// One whole line per write: the file is opened for appending, so lines never mix.
void note(const char* line) {
    const int file = watchFile();
    if (file >= 0 && write(file, line, std::strlen(line)) < 0)
        return;
}

template <class Function>
Function following(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool isInput(Uint32 type) {
    return (type >= SDL_KEYDOWN && type < SDL_JOYAXISMOTION) ||
           (type >= SDL_FINGERDOWN && type <= SDL_FINGERMOTION);
}

} // namespace

extern "C" {

DECLSPEC void SDLCALL SDL_GL_SwapWindow(SDL_Window* window) {
    static const auto swap = following<void (*)(SDL_Window*)>("SDL_GL_SwapWindow");
    note("frame\n");
    swap(window);
}

// A step takes its events one at a time (SDL_GETEVENT); the call that finds none ends its poll.
DECLSPEC int SDLCALL SDL_PeepEvents(SDL_Event* events, int count, SDL_eventaction action, Uint32 minType,
                                    Uint32 maxType) {
    static const auto peep =
        following<int (*)(SDL_Event*, int, SDL_eventaction, Uint32, Uint32)>("SDL_PeepEvents");
    const int result = peep(events, count, action, minType, maxType);
    if (action != SDL_GETEVENT)
        return result;
    if (result == 0) {
        note("step\n");
    } else if (result > 0 && events && isInput(events->type)) {
        char line[32];
        std::snprintf(line, sizeof line, "input %x\n", events->type);
        note(line);
    }
    return result;
}

ssize_t recv(int socket, void* buffer, size_t length, int flags) {
    static const auto receive = following<ssize_t (*)(int, void*, size_t, int)>("recv");
    const ssize_t result = receive(socket, buffer, length, flags);
    if (result > 0 && (flags & MSG_DONTWAIT))
        note("receive\n");
    return result;
}

} // extern "C"
