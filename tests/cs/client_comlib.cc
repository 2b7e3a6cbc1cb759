// A communication library of the tests: the built-in table that the test hands it with
// TestComLib_Use, except that its connect first pumps the message handler it is given
// from a thread of its own, as a library with a network thread of its own may.
#include <thread>

#include "arccom.h"

namespace {

ArcComFuncs g_builtin{};

ArcCS Connect(ArcComHandle* hndl, ArcConnectInfo* info, ArcMsgHandler msg_hndlr) {
  if (msg_hndlr != nullptr) {
    std::thread pumper([msg_hndlr] {
      while (msg_hndlr() != 0) {
      }
    });
    pumper.join();
  }
  return g_builtin.clnt_connect(hndl, info, msg_hndlr);
}

}  // namespace

// The binder looks the entries up by their plain names.
ArcCS LibGetFuncs(ArcComFuncs* funcs) __asm__("ArcCOM_GetFuncs");
void TestComLib_Use(const ArcComFuncs* builtin) __asm__("TestComLib_Use");

__attribute__((visibility("default"))) ArcCS LibGetFuncs(ArcComFuncs* funcs) {
  *funcs = g_builtin;
  funcs->pri = nullptr;
  funcs->clnt_connect = Connect;
  return ARCCS_OKAY;
}

__attribute__((visibility("default"))) void TestComLib_Use(const ArcComFuncs* builtin) {
  g_builtin = *builtin;
}
