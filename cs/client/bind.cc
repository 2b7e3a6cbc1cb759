// Binding the communication function table of a connection: a communication library
// named in the connection information, or the built-in TCP layer when none is named. The
// same lookups serve both, because the empty library handle answers every lookup with the
// built-in entry passed as its default.
#include <cstring>

#include "arccom.h"
#include "arcos.h"
#include "arcxport_client.h"

namespace {

template <typename Fn>
ArcLLIBFunc AsEntry(Fn fn) {
  // The detour through void (*)() is the usual way to convert between unrelated function types
  // without a compiler warning. The result is only a carrier: it must be cast back to the entry's
  // real type before a call, as Fill does.
  return reinterpret_cast<ArcLLIBFunc>(reinterpret_cast<void (*)()>(fn));
}

// Looks an entry up by name unless the library's own table already filled it.
template <typename Fn>
void Fill(ArcLLibHandle lib, const char* name, Fn builtin, Fn* slot) {
  // An entry set by ArcCOM_GetFuncs wins over an exported function of the same name.
  if (*slot != nullptr) return;
  *slot = ArcOS_FuncCast<Fn>(ArcOS_GetProcAddress(lib, name, AsEntry(builtin)));
}

// Leaves out pri, which is still unset when the table is checked.
bool Complete(const ArcComFuncs& f) {
  return f.clnt_connect != nullptr && f.clnt_disconnect != nullptr && f.srvr_init != nullptr &&
         f.srvr_term != nullptr && f.srvr_connect != nullptr && f.srvr_disconnect != nullptr &&
         f.recv != nullptr && f.send != nullptr && f.cancel != nullptr && f.flags != nullptr &&
         f.info != nullptr && f.version != nullptr && f.init != nullptr && f.term != nullptr &&
         f.host_info != nullptr && f.options != nullptr;
}

}  // namespace

// Each failure returns ARCCS_DLL, whether the cause is a null argument, the load, a missing entry
// or the version. With both pointers given, a failure leaves the table empty and no library held.
ArcCS ArcXPORTP_InitFunc(ArcConnectInfo* info, ArcComFuncs* funcs, int32_t /*server*/) {
  if (info == nullptr || funcs == nullptr) return ARCCS_DLL;
  *funcs = ArcComFuncs{};
  // A reference, because the name stored below must land in the caller's info, in the union member
  // that its type selects.
  char*& dll_name =
      info->type == ARC_CONNECT_LOCAL ? info->u.local.net.dll_name : info->u.net.dll_name;
  // From here on the field points at info's dll_name_buf, so it is valid only as long as that
  // buffer.
  if (dll_name == nullptr) {
    info->dll_name_buf[0] = '\0';
    dll_name = info->dll_name_buf;
  }
  ArcLLibHandle lib = ArcOS_LoadLibrary(dll_name);
  if (lib == nullptr) return ARCCS_DLL;

  using GetFuncs = ArcCS (*)(ArcComFuncs*);
  auto get_funcs = ArcOS_FuncCast<GetFuncs>(
      ArcOS_GetProcAddress(lib, "ArcCOM_GetFuncs", AsEntry(&ArcCOM_GetFuncs)));
  if (get_funcs == nullptr) {
    ArcOS_FreeLibrary(lib);
    return ARCCS_DLL;
  }
  // Entries left null here are looked up by name below.
  get_funcs(funcs);

  Fill(lib, "ArcCOM_ClientConnect", &ArcCOM_ClientConnect, &funcs->clnt_connect);
  Fill(lib, "ArcCOM_ClientDisconnect", &ArcCOM_ClientDisconnect, &funcs->clnt_disconnect);
  Fill(lib, "ArcCOM_ServerInit", &ArcCOM_ServerInit, &funcs->srvr_init);
  Fill(lib, "ArcCOM_ServerTerm", &ArcCOM_ServerTerm, &funcs->srvr_term);
  Fill(lib, "ArcCOM_ServerConnect", &ArcCOM_ServerConnect, &funcs->srvr_connect);
  Fill(lib, "ArcCOM_ServerDisconnect", &ArcCOM_ServerDisconnect, &funcs->srvr_disconnect);
  Fill(lib, "ArcCOM_Recv", &ArcCOM_Recv, &funcs->recv);
  Fill(lib, "ArcCOM_Send", &ArcCOM_Send, &funcs->send);
  Fill(lib, "ArcCOM_Cancel", &ArcCOM_Cancel, &funcs->cancel);
  Fill(lib, "ArcCOM_Flags", &ArcCOM_Flags, &funcs->flags);
  Fill(lib, "ArcCOM_Info", &ArcCOM_Info, &funcs->info);
  Fill(lib, "ArcCOM_Version", &ArcCOM_Version, &funcs->version);
  Fill(lib, "ArcCOM_Init", &ArcCOM_Init, &funcs->init);
  Fill(lib, "ArcCOM_Term", &ArcCOM_Term, &funcs->term);
  Fill(lib, "ArcCOM_HostInfo", &ArcCOM_HostInfo, &funcs->host_info);
  Fill(lib, "ArcCOM_Options", &ArcCOM_Options, &funcs->options);

  // Complete must come first: version is called through the table and would otherwise be a null
  // pointer.
  if (!Complete(*funcs) || funcs->version() != ARCCOM_VERSION) {
    *funcs = ArcComFuncs{};
    ArcOS_FreeLibrary(lib);
    return ARCCS_DLL;
  }
  // Kept for ArcXPORTP_TermFunc, which unloads the library through it.
  funcs->pri = lib;
  return ARCCS_OKAY;
}

// No entry copied from the table may be called afterwards, since its code may be unloaded.
void ArcXPORTP_TermFunc(ArcComFuncs* funcs) {
  if (funcs == nullptr) return;
  ArcOS_FreeLibrary(funcs->pri);
  *funcs = ArcComFuncs{};
}

// Binds a table for this one query, without calling its init or term entries.
ArcCS ArcXPORT_HostInfo(ArcConnectInfo* con_info, char* name, char* name_addr) {
  ArcComFuncs funcs{};
  const ArcCS rc = ArcXPORTP_InitFunc(con_info, &funcs, 0);
  if (rc != ARCCS_OKAY) return rc;
  const ArcCS info_rc = funcs.host_info(con_info, name, name_addr);
  ArcXPORTP_TermFunc(&funcs);
  return info_rc;
}
