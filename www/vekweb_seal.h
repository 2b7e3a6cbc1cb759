// The sealed password of the JEXQS cookie: the gateway never lets a password leave the
// process in clear. It is sealed with AES-256-GCM under the installation's cookie key (the key
// file named by [security] CookieKeyFile, kept outside the web tree), a fresh random nonce per
// seal, and the server and user as associated data, so a sealed value opens only for the
// server and user it was made for. The sealed bytes travel in the gateway's Base64 alphabet.
#ifndef VEK_WWW_VEKWEB_SEAL_H_
#define VEK_WWW_VEKWEB_SEAL_H_

#include <string>
#include <string_view>

struct CONFIG;

// The sealed form of `password` for `server` and `user`, or the empty text when there is no
// usable key or the cipher fails. Thread-safe.
std::string VekWeb_SealPassword(const CONFIG* cfg, std::string_view server, std::string_view user,
                                std::string_view password);

// Opens `sealed` for `server` and `user` into `*password`. False (and `*password` untouched)
// for a value that was not sealed under this key for this server and user, or was changed
// or cut. Thread-safe.
bool VekWeb_OpenPassword(const CONFIG* cfg, std::string_view server, std::string_view user,
                         std::string_view sealed, std::string* password);

#endif  // VEK_WWW_VEKWEB_SEAL_H_
