// Scoped changes to what a process is started with, for tests of code that reads its command
// line or its environment: an environment value set for a scope, and an argv built from texts.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace qen::test {

// Sets (or, with a null value, removes) an environment value for its lifetime.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value)
        : m_name(name) {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    EnvironmentValue(const char* name, const std::string& value)
        : EnvironmentValue(name, value.c_str()) {}
    ~EnvironmentValue() {
        if (m_previous)
            setenv(m_name.c_str(), m_previous->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// argv of the program "pellix" started with the given arguments.
struct Arguments {
    explicit Arguments(std::vector<std::string> given)
        : texts(std::move(given)) {
        texts.insert(texts.begin(), "pellix");
        for (std::string& text : texts)
            pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    Arguments(const Arguments& other)
        : Arguments(std::vector<std::string>(other.texts.begin() + 1, other.texts.end())) {}
    Arguments& operator=(const Arguments&) = delete;

    int argc() const { return int(texts.size()); }
    char** argv() { return pointers.data(); }

    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

} // namespace qen::test
