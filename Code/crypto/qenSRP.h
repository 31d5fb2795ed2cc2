// SRP-6a arithmetic: the salted verifier, the calling side's User record and the serving side's
// Verifier record, on OpenSSL big numbers. qen::SRPClient and qen::SRPServer run sign-in on them.
//
// Numbers travel as unsigned big-endian bytes of minimal length; peers hash exactly those forms.
#pragma once

#include "core/types/qenByteSpan.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace qen::srp {

// An allocator that wipes its memory before giving it back, so keys, verifiers and passwords
// held in Bytes never linger in freed memory (a growing vector wipes its old storage too).
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* pointer, std::size_t count) noexcept {
        wipe(pointer, count * sizeof(T));
        std::allocator<T>().deallocate(pointer, count);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }

private:
    static void wipe(void* pointer, std::size_t length) noexcept;
};

using Bytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// Hash selectors (digest lengths 20, 28, 32, 48 and 64 bytes); any other value has no digest.
enum Hash : int { HashSHA1 = 0, HashSHA224 = 1, HashSHA256 = 2, HashSHA384 = 3, HashSHA512 = 4 };
// Group selectors: the RFC 5054 groups, or a caller-supplied group given as hexadecimal N and g.
enum Group : int { Group1024 = 0, Group2048 = 1, Group4096 = 2, Group8192 = 3, GroupCustom = 4 };

// The choice of every sign-in in this system.
inline constexpr int DefaultHash = HashSHA512;
inline constexpr int DefaultGroup = Group2048;
// The bytes of the default group's N: no number of the group is longer, so longer values from a
// peer are refused before any arithmetic is spent on them.
inline constexpr unsigned DefaultGroupBytes = 256;
// Random lengths: the salt, and the secret exponents a and b.
inline constexpr unsigned SaltLength = 8;
inline constexpr unsigned SecretLength = 32;

struct User;
struct Verifier;

// Every routine below draws its random bytes from qen::System::secureRandomBytes and fails
// while no System exists. The `injected` spans replace that draw with fixed bytes, for tests
// that recompute an exchange; callers in the product leave them empty.

// Creates a salt s and the verifier v = g^x mod N for the identity and password. False on an
// unknown hash or group, a bad custom group, or a failed computation.
bool srp_create_salted_verification_key(int hash, int group, const char* identity,
                                        const unsigned char* password, unsigned passwordLength, Bytes& salt,
                                        Bytes& verifier, const char* nHex = nullptr,
                                        const char* gHex = nullptr, ConstByteSpan injectedSalt = {});

// Whether a verifier received for storage can stand for a password of the group: 2 <= v < N.
// With v = 0 or 1 (mod N) the session secret no longer depends on the password, so anyone could
// sign in; a value of N or more is no verifier of this group.
bool srp_verifier_key_is_usable(int group, ConstByteSpan verifier, const char* nHex = nullptr,
                                const char* gHex = nullptr);

// The calling side. Keeps copies of identity and password; null on an unknown hash or group.
User* srp_user_new(int hash, int group, const char* identity, const unsigned char* password,
                   unsigned passwordLength, const char* nHex = nullptr, const char* gHex = nullptr);
void srp_user_delete(User* user);
// Draws a and computes A = g^a mod N; returns the identity and the bytes of A.
bool srp_user_start_authentication(User* user, const char** identity, Bytes& bytesA,
                                   ConstByteSpan injectedA = {});
// Given the salt and B, computes the session key and the proof M. False, with no M, when B is
// a multiple of N, u is 0, or the computation fails.
bool srp_user_process_challenge(User* user, ConstByteSpan salt, ConstByteSpan bytesB, Bytes& M);
// Sets the authenticated flag when the server's H_AMK equals the expected one, compared in
// constant time; a length other than the digest's fails without comparing.
void srp_user_verify_session(User* user, ConstByteSpan HAMK);
bool srp_user_is_authenticated(const User* user);
// The session key K = H(S); null and 0 before a successful challenge.
const unsigned char* srp_user_get_session_key(const User* user);
unsigned srp_user_get_session_key_length(const User* user);

// The serving side of one exchange, for the identity's salt and verifier and the client's A.
// The record comes back without B (bytesB empty) when A is a multiple of N or u is 0; null on
// an unknown hash or group or a failed computation.
Verifier* srp_verifier_new(int hash, int group, const char* identity, ConstByteSpan salt,
                           ConstByteSpan verifier, ConstByteSpan bytesA, Bytes& bytesB,
                           const char* nHex = nullptr, const char* gHex = nullptr,
                           ConstByteSpan injectedB = {});
void srp_verifier_delete(Verifier* verifier);
// When the client's M equals the expected one (constant-time compare of the digest's length),
// sets the authenticated flag and returns H_AMK; otherwise null.
const unsigned char* srp_verifier_verify_session(Verifier* verifier, ConstByteSpan M);
bool srp_verifier_is_authenticated(const Verifier* verifier);
const unsigned char* srp_verifier_get_session_key(const Verifier* verifier);
unsigned srp_verifier_get_session_key_length(const Verifier* verifier);

} // namespace qen::srp
