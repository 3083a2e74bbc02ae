/*
 * Creates, loads and uses the RSA key pair of the service through OpenSSL. LoadOrCreate and
 * Generate both end in the private constructor, which takes ownership of the key and works out the
 * public numbers and the storage key once, so the getters just return stored values. The handshake
 * sends the public half to clients, and Decrypt reads what they encrypted to it. Setup failures
 * throw, while bad ciphertext gives nullopt.
 */
#include "backend/server_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace backend {
namespace {

using Velmora::Bytes;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Reports the earliest queued OpenSSL error and then empties the queue, so that a later failure
// does not show an old reason. The code must be read before clearing.
std::runtime_error OpenSslFailure(const std::string& what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    char buffer[256] = "unknown error";
    if (code != 0) ERR_error_string_n(code, buffer, sizeof buffer);
    return std::runtime_error(what + ": " + buffer);
}

std::string PublicNumberBase64(EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which is why it is freed below.
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) throw OpenSslFailure("read RSA key");
    // Sized without leading zero bytes: the common exponent 65537 becomes the 3 bytes 1, 0, 1, in
    // Base64 "AQAB".
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return Velmora::Base64Encode(bytes);
}

// Returns the unencrypted private key in an ordinary string, so callers wipe it with
// OPENSSL_cleanse after use.
std::string PrivateKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw OpenSslFailure("encode RSA key");
    }
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return {data, static_cast<std::size_t>(size)};
}

// Writes the new key file so that it is never readable by others, not even for a moment, and
// never replaces an existing file.
void WriteOwnerOnly(const std::string& path, const std::string& content) {
    // The mode is given at creation rather than by a later chmod; the process umask can only take
    // rights away from it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create key file " + path + ": " + std::strerror(errno));
    std::size_t written = 0;
    while (written < content.size()) {
        // A write may take just part of the data, so the loop goes on from where it stopped, and
        // an interrupted call is tried again.
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, because close and unlink may change errno.
            int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw std::runtime_error("cannot write key file " + path + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    // A failed flush or close counts as a failed write, and the file is removed so that the next
    // start does not load a damaged key.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(path.c_str());
        throw std::runtime_error("cannot write key file " + path);
    }
}

EVP_PKEY* GenerateKey(int bits) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
    if (!key) throw OpenSslFailure("generate RSA key");
    return key;
}

}  // namespace

ServerKey::ServerKey(EVP_PKEY* key) : key_(key) {
    // The destructor does not run for an object whose constructor throws, so the rejected key is
    // freed by hand.
    if (EVP_PKEY_get_base_id(key_) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key_);
        key_ = nullptr;
        throw std::runtime_error("the key is not an RSA key");
    }
    modulus_ = PublicNumberBase64(key_, OSSL_PKEY_PARAM_RSA_N);
    exponent_ = PublicNumberBase64(key_, OSSL_PKEY_PARAM_RSA_E);
    std::string pem = PrivateKeyPem(key_);
    // The same private key gives the same storage key after a restart. Changing this label or the
    // PEM encoding would make data sealed earlier impossible to open.
    storageKey_ = Velmora::Sha256("vlm-backend session storage\n" + pem);
    OPENSSL_cleanse(pem.data(), pem.size());
}

// Leaves other without a key, which its destructor accepts, as EVP_PKEY_free ignores null.
ServerKey::ServerKey(ServerKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)),
      modulus_(std::move(other.modulus_)),
      exponent_(std::move(other.exponent_)),
      storageKey_(std::move(other.storageKey_)) {}

ServerKey& ServerKey::operator=(ServerKey&& other) noexcept {
    // Without this check, assigning an object to itself would free the key it is about to keep.
    if (this != &other) {
        EVP_PKEY_free(key_);
        key_ = std::exchange(other.key_, nullptr);
        modulus_ = std::move(other.modulus_);
        exponent_ = std::move(other.exponent_);
        storageKey_ = std::move(other.storageKey_);
    }
    return *this;
}

ServerKey::~ServerKey() { EVP_PKEY_free(key_); }

ServerKey ServerKey::Generate(int bits) { return ServerKey(GenerateKey(bits)); }

ServerKey ServerKey::LoadOrCreate(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Only a file that does not exist leads to a new key. Any other error, such as a directory
        // without access, stops here.
        if (errno != ENOENT) throw std::runtime_error("cannot read key file " + path + ": " + std::strerror(errno));
        ServerKey key(GenerateKey(2048));
        std::string pem = PrivateKeyPem(key.key_);
        // Stored before it is returned, so the service never runs on a key that would be lost at
        // the next start.
        WriteOwnerOnly(path, pem);
        OPENSSL_cleanse(pem.data(), pem.size());
        return key;
    }
    // Any right for group or others is refused: 0640 fails, 0600 and 0400 pass.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error("key file " + path +
                                 " is accessible by other users; restrict it with chmod 600");
    }
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
    if (!bio) throw OpenSslFailure("cannot open key file " + path);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
    if (!key) throw OpenSslFailure("cannot read the RSA key in " + path);
    return ServerKey(key);
}

std::optional<Bytes> ServerKey::Decrypt(std::string_view base64) const {
    auto cipher = Velmora::Base64Decode(base64);
    if (!cipher || cipher.value->empty()) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
    std::size_t size = 0;
    // Padding and both hashes must match what clients use to encrypt. The last call has no output
    // buffer and just asks for the largest possible size, 256 bytes for a 2048-bit key.
    bool ok = ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) == 1 &&
              EVP_PKEY_decrypt(ctx.get(), nullptr, &size, cipher.value->data(), cipher.value->size()) == 1;
    Bytes plain(size);
    ok = ok && EVP_PKEY_decrypt(ctx.get(), plain.data(), &size, cipher.value->data(),
                                cipher.value->size()) == 1;
    ERR_clear_error();
    if (!ok) return std::nullopt;
    // The second decrypt call has set size to the real length, for example 32 for a 32-byte
    // session key.
    plain.resize(size);
    return plain;
}

// The two numbers are Base64 already, so they end up encoded twice, once alone and once within the
// XML.
std::string ServerKey::XmlBase64() const {
    return Velmora::Base64Encode("<RSAKeyValue><Modulus>" + modulus_ + "</Modulus><Exponent>" +
                                 exponent_ + "</Exponent></RSAKeyValue>");
}

}  // namespace backend
