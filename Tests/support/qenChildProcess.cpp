// qen::test::ChildProcess: posix_spawn with two pipes, read through poll.
#include "support/qenChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qen::test {

namespace {

// Runs a child program for a test and captures what it writes. The start step wires pipes to the
// child, spawns it and keeps the parent's ends; waiting for text and finishing both go through one
// poll step that appends to the two captured strings and marks a stream closed with -1. That step
// drains standard error even while the caller waits on standard output, so a child that fills one
// pipe cannot stall the other. A process ID above 0 means a child still has to be reaped, by the
// finish step or else by the destructor.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    // posix_spawn finds the end of argv and envp by this null entry. The pointers lead into
    // `texts`, which must stay alive and unchanged until the spawn returns.
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::~ChildProcess() {
    // After finish() or a failed start m_pid is -1, and kill(-1) would signal every process the
    // user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status;
        waitpid(m_pid, &status, 0);
    }
    closeStreams();
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& workingDirectory) {
    int output[2];
    int errors[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return false;
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return false;
    }
    int input[2] = {-1, -1};
    if (m_hasInput && pipe2(input, O_CLOEXEC) != 0) {
        for (int fd : {output[0], output[1], errors[0], errors[1]})
            close(fd);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (m_hasInput)
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    // dup2 clears close-on-exec on the copies, so only these two ends reach the child.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    // The actions run in the child before the program is executed, so a relative `program` is
    // looked up from this directory.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    std::vector<std::string> argumentTexts = arguments;
    argumentTexts.insert(argumentTexts.begin(), m_name.empty() ? program : m_name);
    m_name.clear();
    std::vector<std::string> environmentTexts = environment;
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);
    const int result = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, reads would never see the end of the child's output.
    close(output[1]);
    close(errors[1]);
    if (m_hasInput) {
        close(input[0]);
        // Small enough for the pipe's buffer: the write never waits for the child.
        if (result == 0 && !m_input.empty() &&
            write(input[1], m_input.data(), m_input.size()) != ssize_t(m_input.size())) {
            // The child sees its input end early.
        }
        if (m_holdInput && result == 0)
            m_inputStream = input[1];
        else
            close(input[1]);
        m_hasInput = false;
        m_holdInput = false;
    }
    m_outputStream = output[0];
    m_errorStream = errors[0];
    if (result != 0) {
        // A failed posix_spawn leaves the ID unspecified; -1 keeps sendSignal() and the destructor
        // away from it.
        m_pid = -1;
        closeStreams();
        return false;
    }
    return true;
}

bool ChildProcess::readSome(std::chrono::steady_clock::time_point until) {
    pollfd streams[2] = {{m_outputStream, POLLIN, 0}, {m_errorStream, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Counts whole milliseconds, so a remainder of 0.9 ms is already timed out.
    if (left.count() <= 0)
        return false;
    const int ready = poll(streams, 2, int(left.count()));
    // An interrupted poll counts as progress: the caller tries again, and its fixed deadline keeps
    // retries from extending the wait.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return false;
    std::string* targets[2] = {&m_output, &m_errors};
    int* descriptors[2] = {&m_outputStream, &m_errorStream};
    for (int i = 0; i < 2; ++i) {
        // A closed stream has descriptor -1, which poll ignores. A hang-up also sets revents, so
        // remaining bytes are read before read() returns 0.
        if (*descriptors[i] < 0 || streams[i].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t length = read(*descriptors[i], buffer, sizeof buffer);
        if (length > 0) {
            targets[i]->append(buffer, size_t(length));
        } else if (length == 0 || errno != EINTR) {
            close(*descriptors[i]);
            *descriptors[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::waitForOutput(std::string_view text, std::chrono::milliseconds limit, size_t from) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (m_output.find(text, from) == std::string::npos) {
        if (m_outputStream < 0 || !readSome(until))
            return m_output.find(text, from) != std::string::npos;
    }
    return true;
}

bool ChildProcess::sendSignal(int signal) {
    return m_pid > 0 && kill(m_pid, signal) == 0;
}

int ChildProcess::finish(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (m_outputStream >= 0 || m_errorStream >= 0) {
        if (!readSome(until))
            break;
    }
    if (m_pid <= 0)
        return -1;
    int status = -1;
    while (true) {
        // Asked before the deadline is checked, so a child that has already ended keeps its real
        // status. That is the raw wait status: exit code 3 comes back as 768, to be decoded with
        // WEXITSTATUS.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
            break;
        if (done < 0 || std::chrono::steady_clock::now() >= until) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            status = -1;
            break;
        }
        // Both streams are closed, so the child is ending: poll its state briefly.
        usleep(1000);
    }
    m_pid = -1;
    closeStreams();
    return status;
}

void ChildProcess::closeInput() {
    if (m_inputStream >= 0) {
        close(m_inputStream);
        m_inputStream = -1;
    }
}

void ChildProcess::closeStreams() {
    for (int* descriptor : {&m_outputStream, &m_errorStream, &m_inputStream}) {
        if (*descriptor >= 0) {
            close(*descriptor);
            *descriptor = -1;
        }
    }
}

void addSanitizerOptions(std::vector<std::string>& environment) {
    // Variables unset here are left out, so the child falls back to its defaults.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
}

} // namespace qen::test
