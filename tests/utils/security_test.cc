/*
 * Checks a security exchange in which the client side yields one 256-byte token and then reports
 * that it is done, while the server side turns down whatever it gets. Handles made with new go
 * back through ArcSECURITY_Term. Output arguments start with junk values, so a call that leaves
 * them alone fails the test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "arcsecurity.h"
#include "security_handle.h"

namespace {

TEST(Security, InitReportsTheServiceUnavailable) {
  // The handle starts as a non-null address, so the null below must come from ArcSECURITY_Init.
  ArcSecurityHandle h = reinterpret_cast<ArcSecurityHandle>(&h);
  EXPECT_EQ(1, ArcSECURITY_Init(&h));
  EXPECT_EQ(nullptr, h);
  ArcSECURITY_Term(h);  // null is fine
}

TEST(Security, ClientHandsOutItsTokenOnce) {
  ArcSecurityHandle h = new ArcSecurityOSHandlePri;
  char* out = nullptr;
  int32_t out_size = 0;
  int done = 0;
  EXPECT_EQ(0, ArcSECURITY_Client(h, nullptr, 0, &out, &out_size, &done));
  EXPECT_EQ(256, out_size);
  ASSERT_NE(nullptr, out);
  // The offset 44 is spelled out while the marker comes from the header, so moving the marker
  // within the token fails here.
  EXPECT_EQ(vek::utils::kTokenMarker, out[44]);
  EXPECT_EQ(0, done);
  EXPECT_EQ(0, ArcSECURITY_Client(h, nullptr, 0, &out, &out_size, &done));
  EXPECT_EQ(1, done);
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, out_size);
  ArcSECURITY_Term(h);
}

TEST(Security, ClientWithoutHandleEndsTheExchange) {
  char* out = reinterpret_cast<char*>(&out);
  int32_t out_size = 5;
  int done = 0;
  EXPECT_EQ(1, ArcSECURITY_Client(nullptr, nullptr, 0, &out, &out_size, &done));
  EXPECT_EQ(1, done);
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(0, out_size);
}

TEST(Security, ServerAcceptsNoPeer) {
  // Even a token that carries the server's own marker and identity text is refused.
  ArcSecurityHandle server = new ArcSecurityOSHandlePri;
  ArcSecurityHandle client = new ArcSecurityOSHandlePri;
  std::strcpy(server->buf.data() + vek::utils::kTokenTextAt, "host\\user");
  std::strcpy(client->buf.data() + vek::utils::kTokenTextAt, "host\\user");
  char* token = nullptr;
  int32_t token_size = 0;
  int done = 0;
  ASSERT_EQ(0, ArcSECURITY_Client(client, nullptr, 0, &token, &token_size, &done));
  ASSERT_EQ(256, token_size);

  struct Case {
    ArcSecurityHandle hndl;
    const char* in;
    int32_t in_size;
  };
  // Zeros of the same length as a real token, so the refusal does not hang on the size alone.
  const char junk[256] = {};
  const Case cases[] = {{server, token, token_size},
                        {server, junk, 256},
                        {server, nullptr, 0},
                        {nullptr, token, token_size}};
  for (const Case& c : cases) {
    char* out = reinterpret_cast<char*>(&out);
    int32_t out_size = 9;
    int server_done = 0;
    EXPECT_EQ(1, ArcSECURITY_Server(c.hndl, c.in, c.in_size, &out, &out_size, &server_done));
    EXPECT_EQ(1, server_done);
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, out_size);
  }
  // A refusal sets the caller's flag to 1 but leaves the handle's own done at 0.
  EXPECT_EQ(0, server->done);
  ArcSECURITY_Term(server);
  ArcSECURITY_Term(client);
}

}  // namespace
