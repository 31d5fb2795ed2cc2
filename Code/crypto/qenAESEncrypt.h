// qen::AESEncrypt: the AES counter-mode key stream that enciphers the link, the framed encrypted
// files and the volume-cube cache files.
//
// Counter blocks carry a 64-bit little-endian counter in bytes 0-7 and bytes 8-15 of the nonce;
// peers rely on that layout bit for bit.
#pragma once

namespace qen {

class AESEncrypt {
public:
    static constexpr unsigned NonceLength = 16;

    // The ways to make the key stream: OpenSSL's ECB over batches of counter blocks (any
    // processor), or the processor's own AES instructions on 128-bit (AES-NI) or 256-bit (VAES)
    // registers. All give the same bytes.
    enum class Engine { OpenSSL, AESNI, VAES };
    // Whether this processor has the engine's instructions (OpenSSL always), and the fastest one
    // it has, which setKey uses.
    static bool hasEngine(Engine engine);
    static Engine bestEngine();

    AESEncrypt() = default;
    // Wipes the key schedule, the counters and the key stream.
    ~AESEncrypt();
    AESEncrypt(const AESEncrypt&) = delete;
    AESEncrypt& operator=(const AESEncrypt&) = delete;

    // Keys the cipher: 32 key bytes for 256 bits, 24 for 192 and 16 for any other value. A new
    // key needs a new nonce before the next crypt. False (and a log line) when the cipher could
    // not be keyed; the object is then unusable until a later setKey succeeds.
    bool setKey(const unsigned char* key, unsigned bits);
    // As setKey, with the engine given (tests and benchmarks try each); false, with a log line,
    // when the processor lacks it.
    bool setKey(const unsigned char* key, unsigned bits, Engine engine);
    // Starts the key stream at the nonce's 16 bytes. False before a successful setKey or when
    // the cipher fails.
    bool setNounce(const unsigned char* nonce);
    // XORs the next `length` key-stream bytes over the data; encryption and decryption are the
    // same operation, and any split of one stream into calls gives the same bytes. False when
    // the object is not keyed and started, or when the cipher fails: the whole output is then
    // zeroed, so a failed encryption never leaves clear text looking enciphered, and the object
    // stays unusable until it is keyed again.
    bool crypt(unsigned char* data, unsigned length);
    bool crypt(unsigned char* out, const unsigned char* in, unsigned length);

    // True once keyed and started, and no failure since.
    bool isUsable() const;

private:
    struct State;
    State* m_state = nullptr;
};

} // namespace qen
