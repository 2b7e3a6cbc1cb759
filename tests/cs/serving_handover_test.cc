// The worker hand-over of an accepted connection: the new connection carries the read
// position of the request already read, in buffers of its own, and no compression handle of
// the accepting one; a buffer that cannot be copied gives ARCCS_MEMORY and keeps nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "arccs.h"
#include "arcxport.h"
#include "arcxport_server.h"
#include "xdr_testing.h"

namespace {
// Allocations of at least this many bytes fail while it is not 0.
size_t g_fail_from = 0;
}  // namespace

void* operator new(size_t n) {
  if (g_fail_from != 0 && n >= g_fail_from) throw std::bad_alloc();
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (g_fail_from != 0 && n >= g_fail_from) return nullptr;
  return std::malloc(n != 0 ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// An accepted loopback connection (the server's end) and the client's end.
struct Loopback {
  Loopback() {
    const int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (l >= 0) close(l);
      return;
    }
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      server = accept(l, nullptr, nullptr);
    }
    close(l);
  }
  ~Loopback() {
    if (client >= 0) close(client);
  }
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;
  int client = -1;
  int server = -1;  // owned by the connection that adopts it
};

void Prepare(ArcServer* s) {
  s->con_info.type = ARC_CONNECT_LOCAL;
  s->con_info.flags1 = SRVR_FLAGS_SERVER_MODE;
  s->os_srvr.cp = 819;
  s->iconv_startup_hndl = vek::xdr::testing::Engine();
}

ArcXportXDR* Stream(const ArcServer* s) {
  ArcXPortPri* pri = ArcXPORTP_ServerState(s);
  return pri != nullptr ? ArcXPORTP_State(pri->xdrs) : nullptr;
}

TEST(ServingHandOver, TheWorkerGetsItsOwnBuffersAtTheSamePlace) {
  struct Case {
    const char* what;
    size_t fail_from;  // 0: every allocation succeeds
    ArcCS rc;
  };
  const Case cases[] = {
      {"copied", 0, ARCCS_OKAY},
      {"a buffer that cannot be copied", 1 << 20, ARCCS_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loopback link;
    ASSERT_GE(link.server, 0);
    ArcServer accepting{};
    ArcServer worker{};
    Prepare(&accepting);
    Prepare(&worker);
    ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ServerInit(&accepting, 1, link.server));
    // The accepting connection holds a request record read part-way.
    ArcXportXDR* from = Stream(&accepting);
    ASSERT_NE(nullptr, from);
    from->in_buf.assign(2 << 20, 0);
    for (size_t i = 0; i < from->in_buf.size(); ++i) from->in_buf[i] = static_cast<uint8_t>(i * 7);
    from->in_size = static_cast<uint32_t>(from->in_buf.size());
    from->in_index = 1000;
    from->in_ptr = from->in_buf.data() + 1000;

    g_fail_from = c.fail_from;
    const ArcCS rc = ArcXPORT_ServerThreadInit(&accepting, &worker, 1);
    g_fail_from = 0;
    EXPECT_EQ(c.rc, rc);
    ArcXportXDR* to = Stream(&worker);
    if (c.rc != ARCCS_OKAY) {
      // Nothing is kept: no stale bytes to go on with.
      EXPECT_EQ(nullptr, to);
    } else {
      ASSERT_NE(nullptr, to);
      EXPECT_NE(from->in_buf.data(), to->in_buf.data());
      EXPECT_EQ(from->in_buf, to->in_buf);
      EXPECT_EQ(to->in_buf.data() + 1000, to->in_ptr);
      EXPECT_EQ(from->in_index, to->in_index);
      EXPECT_EQ(nullptr, to->in_comp_hndl);
      EXPECT_EQ(nullptr, to->out_comp_hndl);
      EXPECT_NE(ArcXPORTP_ServerState(&accepting), ArcXPORTP_ServerState(&worker));
      // The worker's buffers outlive the accepting connection's.
      from->in_buf.assign(16, 0);
      EXPECT_EQ(static_cast<uint8_t>(1000 * 7), *to->in_ptr);
      ArcXPORT_ServerTerm(&worker);
    }
    ArcXPORT_ServerTerm(&accepting);
  }
}

// A connection inside a compressed record cannot be carried over: its expander's state
// cannot be copied, and a shared one would be freed twice.
TEST(ServingHandOver, AConnectionInsideACompressedRecordIsRefused) {
  Loopback link;
  ASSERT_GE(link.server, 0);
  ArcServer accepting{};
  ArcServer worker{};
  Prepare(&accepting);
  Prepare(&worker);
  ASSERT_EQ(ARCCS_OKAY, ArcXPORT_ServerInit(&accepting, 1, link.server));
  ArcXportXDR* from = Stream(&accepting);
  ASSERT_NE(nullptr, from);
  int marker = 0;
  from->in_comp_hndl = reinterpret_cast<ArcCompressHandle>(&marker);
  EXPECT_EQ(ARCCS_FAILED, ArcXPORT_ServerThreadInit(&accepting, &worker, 1));
  EXPECT_EQ(nullptr, Stream(&worker));
  from->in_comp_hndl = nullptr;
  ArcXPORT_ServerTerm(&accepting);
}

}  // namespace
