// qen::test::MaskedSecret and qen::test::processMemoryHolds: whether a secret is still anywhere in
// this process's writable memory (heap, stacks, the sanitizer's quarantine of freed blocks), for
// the promises that hold on memory a library frees with free() rather than operator delete (which
// qen::test::FreedSecretWatch sees). The test keeps the secret only masked, so its own copy of it
// is never what the search finds; where it hands the plain text to the code under test, it wipes
// that text before it searches.
#pragma once

#include <string>
#include <string_view>

namespace qen::test {

class MaskedSecret {
public:
    // A fresh random secret of `length` lower-case letters and digits, kept masked.
    explicit MaskedSecret(size_t length);

    // The plain text, for handing to the code under test; the caller wipes it after use.
    std::string plain() const;
    const std::string& masked() const { return m_masked; }
    // Whether the text holds the secret; compared masked, so no plain copy is made.
    bool foundIn(std::string_view text) const;

    static constexpr unsigned char Mask = 0x5a;

private:
    std::string m_masked;
};

// Whether the secret's plain bytes lie in any readable and writable private mapping of this
// process (mappings over 1 GiB, the sanitizers' shadow and reserve, are left out). The stack below
// the caller, left by calls that have returned, is zeroed first: it is overwritten by the next call.
bool processMemoryHolds(const MaskedSecret& secret);

// Overwrites the text's characters with zeros, through a path the compiler keeps.
void wipe(std::string& text);

} // namespace qen::test
