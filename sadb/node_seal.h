// The sealed form of a storage node's password in the node table: AES-256-GCM under the key
// of the key file that the installation's vek.ini names ([PATHS] NODE_KEY_FILE), a fresh
// nonce per value, bound to the node's section. Layout of a sealed value: the marker
// "{AES256GCM}" and the Base64 text of nonce (12 bytes), cipher text and tag (16 bytes).
#ifndef VEK_SADB_NODE_SEAL_H_
#define VEK_SADB_NODE_SEAL_H_

#include <optional>
#include <string>

namespace vek::sadb::seal {

inline constexpr char kMarker[] = "{AES256GCM}";
// A sealed value of a password of up to 128 characters fits in this many.
inline constexpr int kSealedMax = 512;

// The sealed form of `password` for the node section `section`; nullopt when no key can be
// read (then nothing is to be written).
std::optional<std::string> Seal(const std::string& password, const std::string& section);

// The password of a stored value: a value without the marker is the password itself (tables
// written before the seal); a sealed one is opened, and nullopt when it cannot be (no key, a
// changed byte, another node's value).
std::optional<std::string> Open(const std::string& stored, const std::string& section);

}  // namespace vek::sadb::seal

#endif  // VEK_SADB_NODE_SEAL_H_
