// Atomic access to the words of a server record that ArcCS_Cancel may meet from another
// thread while a request runs: flags1, the nesting count and cur_srvr. Every write of them in
// the request layer goes through these, so that no request loses a cancel by rewriting the
// word it was set in.
#ifndef VEK_CS_REQUESTS_SERVER_FLAGS_H_
#define VEK_CS_REQUESTS_SERVER_FLAGS_H_

#include <atomic>

#include "arcrecs.h"

namespace vek::requests {

inline std::atomic_ref<ArcConnectFlags1> Flags1(ArcServer* s) {
  return std::atomic_ref<ArcConnectFlags1>(s->con_info.flags1);
}
inline ArcConnectFlags1 LoadFlags1(ArcServer* s) { return Flags1(s).load(); }
inline void SetFlags1(ArcServer* s, ArcConnectFlags1 bits) { Flags1(s).fetch_or(bits); }
inline void ClearFlags1(ArcServer* s, ArcConnectFlags1 bits) { Flags1(s).fetch_and(~bits); }
// Puts `bits` of the word back to what `saved` holds, leaving every other bit as it is now.
inline void RestoreFlags1(ArcServer* s, ArcConnectFlags1 bits, ArcConnectFlags1 saved) {
  if ((saved & bits) != 0) SetFlags1(s, saved & bits);
  if ((~saved & bits) != 0) ClearFlags1(s, ~saved & bits);
}

inline std::atomic_ref<uint32_t> Count(ArcServer* s) {
  return std::atomic_ref<uint32_t>(s->con_info.u.local.cnt);
}
inline std::atomic_ref<ArcServer*> CurServer(ArcServer* s) {
  return std::atomic_ref<ArcServer*>(s->cur_srvr);
}

inline bool IsLocal(const ArcServer* s) { return s->con_info.type == ARC_CONNECT_LOCAL; }

}  // namespace vek::requests

#endif  // VEK_CS_REQUESTS_SERVER_FLAGS_H_
