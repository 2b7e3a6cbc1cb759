// What the request layer asks of the connection it is served over: the record id, socket
// and client name of a served record, and the piece size of the data senders.
#include <cstring>

#include "arcxport.h"
#include "arcxport_client.h"
#include "arcxport_server.h"
#include "serving_internal.h"

ArcCS ArcXPORT_ServerClientInfo(ArcServer* srvr, uint32_t* id, int* fd, char* clnt_id) {
  // Only a served record has a connection to report; a client's records have none.
  if (srvr == nullptr || (srvr->con_info.flags1 & SRVR_FLAGS_SERVER_MODE) == 0) {
    return ARCCS_OKAY;
  }
  ArcXPortPri* pri = ArcXPORTP_ServerState(srvr);
  if (pri == nullptr) return ARCCS_OKAY;
  ArcXportXDR* x = ArcXPORTP_State(pri->xdrs);
  if (x == nullptr) return ARCCS_OKAY;
  if (id != nullptr) *id = x->in_id;
  int sock = -1;
  char name[ARCCOM_CLNT_ID_LEN] = "";
  if (x->funcs.info != nullptr) {
    ArcComHandle h = x->com_pri;
    x->funcs.info(&h, &sock, name, 1);
  }
  if (fd != nullptr) *fd = sock;
  if (clnt_id != nullptr) {
    // The peer's description, or the name the serving program gave the record.
    const char* from = name[0] != '\0' ? name : srvr->con_info.u.local.clnt_id;
    std::strncpy(clnt_id, from, ARCCOM_CLNT_ID_LEN - 1);
    clnt_id[ARCCOM_CLNT_ID_LEN - 1] = '\0';
  }
  return ARCCS_OKAY;
}

size_t ArcXPORT_ServerResponseBufferSize(void* pri, ArcDataRetrieveFunc func) {
  // Only request serving's senders know `pri` as a connection state.
  if (pri == nullptr ||
      (func != vek::serving::send_func && func != vek::serving::doc_get_func &&
       func != vek::serving::res_get_func && func != vek::serving::sm_retrieve_func)) {
    return 0;
  }
  return static_cast<ArcXPortPri*>(pri)->resp_buf_size;
}
