// Sealing and opening the cookie password with OpenSSL's AES-256-GCM.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arcos_scoped.h"
#include "vekweb.h"
#include "vekweb_parse.h"
#include "vekweb_seal.h"

namespace {

// Turns a password into cookie text and back, using a key read from the file named in the
// configuration. The sealed form is a 12-byte nonce, the ciphertext and a 16-byte tag, in Base64.
// Server and user are authenticated with it but not stored, so opening needs the same pair that
// sealing was given. Both directions load the key afresh through LoadKey and wipe it when they
// return.
constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
// A cookie value larger than this is no sealed password of the gateway's.
constexpr size_t kMaxSealed = 4096;

// Key bytes that wipe themselves.
struct Key {
  std::array<unsigned char, kKeyLen> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Built on first use and then shared by both directions; the language makes that first
// construction safe between threads.
const Base64& Coder() {
  static const Base64 coder;
  return coder;
}

// Gives -1 for anything that is not a hexadecimal digit, which LoadKey takes as a bad file.
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key file holds 64 hexadecimal digits (white space around them is ignored) or exactly
// 32 raw bytes. A file that others than its owner and group may read, write or run is not
// taken, as with the node-password key.
bool LoadKey(const CONFIG* cfg, Key* key) {
  if (cfg == nullptr || cfg->szCookieKeyFile[0] == '\0') return false;
  vek::os::UniqueFile f(std::fopen(cfg->szCookieKeyFile, "rbe"));
  if (!f) return false;
  struct stat st {};
  // The checks are made on the open descriptor, not on the path, so they hold for the very file
  // that is read next.
  if (::fstat(::fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IRWXO) != 0)
    return false;
  // Room for 64 digits and up to 64 bytes of white space around them.
  std::vector<unsigned char> raw(kKeyLen * 2 + 64);
  const size_t n = std::fread(raw.data(), 1, raw.size(), f.get());
  bool ok = false;
  // The length alone decides the form: exactly 32 bytes are taken as raw, even if they all happen
  // to be digits.
  if (n == kKeyLen) {
    std::copy(raw.begin(), raw.begin() + kKeyLen, key->bytes.begin());
    ok = true;
  } else {
    size_t b = 0;
    size_t e = n;
    while (b < e && std::isspace(raw[b])) ++b;
    while (e > b && std::isspace(raw[e - 1])) --e;
    if (e - b == kKeyLen * 2) {
      ok = true;
      for (size_t i = 0; i < kKeyLen && ok; ++i) {
        const int hi = HexValue(raw[b + 2 * i]);
        const int lo = HexValue(raw[b + 2 * i + 1]);
        if (hi < 0 || lo < 0) ok = false;
        // Two digits make one byte: "3f" gives 3 * 16 + 15 = 63.
        key->bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
      }
    }
  }
  OPENSSL_cleanse(raw.data(), raw.size());
  return ok;
}

// Server and user, joined by a zero byte that neither can hold.
std::string AssociatedData(std::string_view server, std::string_view user) {
  std::string ad(server);
  ad.push_back('\0');
  ad.append(user);
  return ad;
}

}  // namespace

// Returns an empty string on failure, so the caller must test for that before setting a cookie.
std::string VekWeb_SealPassword(const CONFIG* cfg, std::string_view server, std::string_view user,
                                std::string_view password) {
  Key key;
  if (!LoadKey(cfg, &key)) return {};
  std::vector<unsigned char> out(kNonceLen + password.size() + kTagLen);
  // GCM must not see the same nonce twice under one key, so each call draws a new one and stores
  // it in front.
  if (RAND_bytes(out.data(), kNonceLen) != 1) return {};
  Ctx ctx(EVP_CIPHER_CTX_new());
  const std::string ad = AssociatedData(server, user);
  int len = 0;
  int fin = 0;
  // The order is fixed by GCM: key and nonce, associated data (null output), text, final step, and
  // only then the tag. An 8-byte password fills 12 + 8 + 16 = 36 bytes.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), out.data()) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.data()),
                        static_cast<int>(ad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceLen, &len,
                        reinterpret_cast<const unsigned char*>(password.data()),
                        static_cast<int>(password.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceLen + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                          out.data() + kNonceLen + password.size()) != 1)
    return {};
  std::string sealed = Coder().encodeBytes(out);
  OPENSSL_cleanse(out.data(), out.size());
  return sealed;
}

bool VekWeb_OpenPassword(const CONFIG* cfg, std::string_view server, std::string_view user,
                         std::string_view sealed, std::string* password) {
  if (password == nullptr || sealed.size() > kMaxSealed) return false;
  const std::vector<uint8_t> in = Coder().decodeBytes(sealed);
  // Keeps text_len below from wrapping under zero; exactly 28 bytes are an empty password.
  if (in.size() < kNonceLen + kTagLen) return false;
  Key key;
  if (!LoadKey(cfg, &key)) return false;
  const size_t text_len = in.size() - kNonceLen - kTagLen;
  // The spare byte keeps the pointer non-null for an empty password; with a null output OpenSSL
  // would take the input as associated data.
  std::vector<unsigned char> plain(text_len + 1);
  std::array<unsigned char, kTagLen> tag;
  // Copied because the control call wants a non-const pointer and the decoded bytes are const.
  std::copy(in.end() - kTagLen, in.end(), tag.begin());
  Ctx ctx(EVP_CIPHER_CTX_new());
  const std::string ad = AssociatedData(server, user);
  int len = 0;
  int fin = 0;
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), in.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(ad.data()),
                        static_cast<int>(ad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, in.data() + kNonceLen,
                        static_cast<int>(text_len)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &fin) == 1;
  // Decrypted bytes appear before the tag is checked, so the caller's string is written only after
  // the final step has accepted them.
  if (ok) password->assign(reinterpret_cast<const char*>(plain.data()), text_len);
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}
