// Sealing and opening the storage nodes' passwords. The key lives in a file outside the
// table directory that the installation's vek.ini names; nothing here logs or reports a
// password or the key.
#include "node_seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "arcprof.h"
#include "vekxq.h"

namespace vek::sadb::seal {
namespace {

// Encrypts a password with AES-256-GCM into printable text and turns that text back, both tied to
// a section name. The stored form is kMarker followed by the Base64 of a 12-byte nonce, ciphertext
// as long as the password, and a 16-byte tag. Seal and Open share no state: each reads the key
// file anew when it needs the key. The section is authenticated but not stored, so Open must get
// the same bytes Seal got. Failures come back as nullopt, without a reason.
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

// Wipes the key when it goes.
struct Key {
  std::array<unsigned char, kKeyBytes> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The key file named by [PATHS] NODE_KEY_FILE of vek.ini: 64 hexadecimal digits (white
// space around them allowed). A file that others than its owner and group may read is not
// taken.
bool ReadKey(Key* key) {
  char ini[4096];
  if (VekXQ_GetCommandPath(VEKXQ_VEKINI_CFG, ini, sizeof ini) == 0) return false;
  char path[4096];
  ArcPROF_GetPrivateProfileString("PATHS", "NODE_KEY_FILE", "", path, sizeof path, ini);
  if (path[0] == '\0') return false;
  struct stat st {};
  // Any permission bit for others refuses the file: mode 0640 passes, 0644 does not.
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IRWXO) != 0) return false;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // White space between digits is dropped too, so a key broken over several lines still reads.
  std::string hex;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) hex += c;
  }
  OPENSSL_cleanse(text.data(), text.size());
  bool ok = hex.size() == 2 * kKeyBytes;
  // Stops at the first bad digit and may leave the key partly filled, so callers use it only after
  // true. "4F" gives 4 * 16 + 15 = 79.
  for (size_t i = 0; ok && i < kKeyBytes; ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = HexValue(hex[2 * i + 1]);
    ok = hi >= 0 && lo >= 0;
    if (ok) key->bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  OPENSSL_cleanse(hex.data(), hex.size());
  return ok;
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::string Base64(const std::vector<unsigned char>& in) {
  // The extra byte holds the terminating zero EVP_EncodeBlock writes; the resize below drops it.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(),
                                static_cast<int>(in.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::optional<std::vector<unsigned char>> Unbase64(const std::string& in) {
  if (in.empty() || in.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(in.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size()));
  if (n < 0) return std::nullopt;
  size_t len = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (in.size() >= 1 && in[in.size() - 1] == '=') --len;
  // 28 bytes encode to 40 characters ending in "==", which decode to 30; both steps bring that
  // back to 28.
  if (in.size() >= 2 && in[in.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

}  // namespace

std::optional<std::string> Seal(const std::string& password, const std::string& section) {
  Key key;
  if (!ReadKey(&key)) return std::nullopt;
  std::vector<unsigned char> out(kNonceBytes + password.size() + kTagBytes);
  // GCM must not reuse a nonce under one key, so each call draws a new one; sealing the same
  // password twice gives different texts.
  if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1) return std::nullopt;
  CipherCtx c;
  int len = 0;
  // The update with a null output feeds the section in as authenticated data and must come before
  // the password. For a 5-byte password, out has 33 bytes: nonce at 0, ciphertext at 12, tag at
  // 17.
  if (c.ctx == nullptr ||
      EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len,
                        reinterpret_cast<const unsigned char*>(section.data()),
                        static_cast<int>(section.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, out.data() + kNonceBytes, &len,
                        reinterpret_cast<const unsigned char*>(password.data()),
                        static_cast<int>(password.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceBytes + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + kNonceBytes + password.size()) != 1) {
    return std::nullopt;
  }
  return std::string(kMarker) + Base64(out);
}

std::optional<std::string> Open(const std::string& stored, const std::string& section) {
  const size_t marker = std::strlen(kMarker);
  // Text without the marker is returned unchanged, and no key is needed for it.
  if (stored.compare(0, marker, kMarker) != 0) return stored;
  const std::optional<std::vector<unsigned char>> raw = Unbase64(stored.substr(marker));
  // Exactly 28 bytes is valid: a sealed empty password.
  if (!raw || raw->size() < kNonceBytes + kTagBytes) return std::nullopt;
  Key key;
  if (!ReadKey(&key)) return std::nullopt;
  const size_t text_len = raw->size() - kNonceBytes - kTagBytes;
  std::string password(text_len, '\0');
  std::vector<unsigned char> tag(raw->end() - kTagBytes, raw->end());
  CipherCtx c;
  int len = 0;
  // The tag has to be set before the final call, which compares it and fails on a wrong key,
  // another section or altered bytes.
  const bool ok =
      c.ctx != nullptr &&
      EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes.data(), raw->data()) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len,
                        reinterpret_cast<const unsigned char*>(section.data()),
                        static_cast<int>(section.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(password.data()), &len,
                        raw->data() + kNonceBytes, static_cast<int>(text_len)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) ==
          1 &&
      EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(password.data()) + len, &len) ==
          1;
  if (!ok) {
    // The update has already written decrypted bytes before the tag was checked, so they are wiped
    // rather than returned.
    OPENSSL_cleanse(password.data(), password.size());
    return std::nullopt;
  }
  return password;
}

}  // namespace vek::sadb::seal
