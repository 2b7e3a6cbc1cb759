/* The least a logon's process has to do, run as a CGI beside the gateway in the latency
 * bench: start with the cipher library loaded, read the posted form, make the logon's
 * exchanges with the archive server (the bytes a real logon sent, replayed from "floor.req"
 * beside the program: a big-endian 16-bit port, then per connection a big-endian 32-bit
 * length and the bytes), seal a password with AES-256-GCM under a random nonce as the cookie
 * is sealed, write two state files under the cache lock, and answer. It parses, converts and
 * checks nothing, so its latency is a floor under any gateway built on these exchanges. */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char replay[65536];
static unsigned char reply[65536];
static unsigned char state[16384];

static int fail(const char* what) {
  printf("Status: 500\r\nContent-Type: text/plain\r\n\r\n%s\n", what);
  return 1;
}

static size_t read_file(const char* dir, const char* name, unsigned char* buf, size_t cap) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = read(fd, buf, cap);
  close(fd);
  return n > 0 ? (size_t)n : 0;
}

static int exchange(uint16_t port, const unsigned char* out, size_t len, size_t* got) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = connect(fd, (struct sockaddr*)&a, sizeof a);
  for (size_t sent = 0; rc == 0 && sent < len;) {
    ssize_t n = send(fd, out + sent, len - sent, MSG_NOSIGNAL);
    if (n <= 0)
      rc = -1;
    else
      sent += (size_t)n;
  }
  if (rc == 0) shutdown(fd, SHUT_WR);
  *got = 0;
  while (rc == 0) {
    ssize_t n = recv(fd, reply, sizeof reply, 0);
    if (n < 0) rc = -1;
    if (n <= 0) break;
    *got += (size_t)n;
  }
  close(fd);
  return rc;
}

static int write_state(const char* path, size_t len) {
  int fd = open(path, O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  int rc = pwrite(fd, state, len, 0) == (ssize_t)len && ftruncate(fd, (off_t)len) == 0 ? 0 : -1;
  close(fd);
  return rc;
}

int main(void) {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_ATEXIT,
                      NULL);
  char body[4096];
  const char* cl = getenv("CONTENT_LENGTH");
  size_t want = cl != NULL ? strtoul(cl, NULL, 10) : 0;
  if (want >= sizeof body) return fail("body");
  size_t have = 0;
  while (have < want) {
    ssize_t n = read(0, body + have, want - have);
    if (n <= 0) break;
    have += (size_t)n;
  }
  body[have] = '\0';

  char dir[4096];
  const char* script = getenv("SCRIPT_FILENAME");
  snprintf(dir, sizeof dir, "%s", script != NULL ? script : "./x");
  char* slash = strrchr(dir, '/');
  if (slash != NULL) *slash = '\0';
  size_t n = read_file(dir, "floor.req", replay, sizeof replay);
  if (n < 2) return fail("floor.req");
  uint16_t port = (uint16_t)(replay[0] << 8 | replay[1]);
  size_t answered = 0;
  for (size_t at = 2; at + 4 <= n;) {
    size_t len = (size_t)replay[at] << 24 | (size_t)replay[at + 1] << 16 |
                 (size_t)replay[at + 2] << 8 | replay[at + 3];
    at += 4;
    if (len > n - at) return fail("floor.req");
    size_t got = 0;
    if (exchange(port, replay + at, len, &got) != 0 || got == 0) return fail("archive");
    answered += got;
    at += len;
  }

  unsigned char key[32];
  if (read_file(dir, "floor.key", key, sizeof key) != sizeof key) return fail("floor.key");
  const char* password = strstr(body, "_p=");
  password = password != NULL ? password + 3 : "";
  size_t plen = strcspn(password, "&");
  unsigned char sealed[12 + 256 + 16];
  if (plen > 256) return fail("password");
  int len = 0, fin = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (RAND_bytes(sealed, 12) != 1 || ctx == NULL ||
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), NULL, key, sealed) != 1 ||
      EVP_EncryptUpdate(ctx, NULL, &len, (const unsigned char*)"archive\0bob", 11) != 1 ||
      EVP_EncryptUpdate(ctx, sealed + 12, &len, (const unsigned char*)password, (int)plen) != 1 ||
      EVP_EncryptFinal_ex(ctx, sealed + 12 + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed + 12 + plen) != 1)
    return fail("seal");
  EVP_CIPHER_CTX_free(ctx);
  OPENSSL_cleanse(key, sizeof key);
  unsigned char coded[4 * (sizeof sealed + 2) / 3 + 1];
  EVP_EncodeBlock(coded, sealed, (int)(12 + plen + 16));

  char path[4096];
  snprintf(path, sizeof path, "%s/../cache/vekweb.lck", dir);
  int lock = open(path, O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct flock lk;
  memset(&lk, 0, sizeof lk);
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  if (lock < 0 || fcntl(lock, F_SETLKW, &lk) != 0) return fail("lock");
  memcpy(state, reply, sizeof state < sizeof reply ? sizeof state : sizeof reply);
  snprintf(path, sizeof path, "%s/../cache/floor_bob.srv", dir);
  int rc = write_state(path, 13259);
  snprintf(path, sizeof path, "%s/../cache/floor_bob.fnm", dir);
  rc |= write_state(path, 64);
  lk.l_type = F_UNLCK;
  fcntl(lock, F_SETLK, &lk);
  close(lock);
  if (rc != 0) return fail("state");

  printf(
      "Content-type: text/plain; charset=UTF-8\r\nSet-Cookie: JEXQS=_p=%s; HttpOnly\r\n"
      "\r\n[BEGIN]\nANSWERED=%zu\n[END]\n",
      (const char*)coded, answered);
  return 0;
}
