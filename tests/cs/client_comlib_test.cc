// The driver with a communication library that pumps the message handler from a thread of
// its own: the caller's handler still runs there.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "arccom.h"
#include "client_fixture.h"

namespace {

using namespace clienttest;

std::atomic<int> g_calls{0};
// Counts calls on threads other than the requesting one; atomic because the library's pump thread
// increments it.
std::atomic<int> g_foreign_calls{0};
std::thread::id g_request_thread;

// The library's pump repeats until its handler yields 0, so a nonzero result here could keep it
// looping.
int CallerHandler() {
  ++g_calls;
  if (std::this_thread::get_id() != g_request_thread) ++g_foreign_calls;
  return 0;
}

TEST(ClientComLib, HandlerPumpedFromTheLibrarysThreadRunsTheCallers) {
  // Loading the same library again yields the same copy with its globals, so the table stored
  // through this handle is the one its connect uses.
  void* lib = ::dlopen(TEST_COMLIB, RTLD_NOW);
  ASSERT_NE(nullptr, lib) << ::dlerror();
  using Use = void (*)(const ArcComFuncs*);
  auto use = reinterpret_cast<Use>(::dlsym(lib, "TestComLib_Use"));
  ASSERT_NE(nullptr, use);
  ArcComFuncs builtin{};
  ArcCOM_GetFuncs(&builtin);
  // This must precede the request, because the library's connect forwards to the stored table,
  // which starts out empty.
  use(&builtin);

  ServerRecord rec(0);
  const Bytes request = RequestHeader(rec.get(), XPORT_SERVER_SUPPORT);
  const uint32_t levels = rec.levels();
  ScriptedServer server({[&](Conn& conn) {
    conn.ExpectRecord(1, request);
    conn.SendRecord(1, ResponseHeader(ARCCS_OKAY, XPORT_SERVER_SUPPORT, levels).W(0x77));
    EXPECT_TRUE(conn.PeerClosed());
  }});
  rec.srvr->con_info.u.net.u.tcpip.port = server.port();
  char dll_name[] = TEST_COMLIB;
  rec.srvr->con_info.u.net.dll_name = dll_name;
  rec.srvr->msg_hndlr = CallerHandler;
  // Set before the request creates the pump thread, which reads this plain variable without a
  // lock.
  g_request_thread = std::this_thread::get_id();

  ArcXPortClientArgs args;
  EXPECT_EQ(ARCCS_OKAY, ArcXPORT_ClientRequest(rec.get(), XPORT_SERVER_SUPPORT, args));
  EXPECT_EQ(1, server.Join());
  EXPECT_GE(g_foreign_calls.load(), 1) << "the library's pump reached the caller's handler";
  EXPECT_EQ(nullptr, rec.srvr->con_info.u.net.pri_clnt);
  ::dlclose(lib);
}

}  // namespace
