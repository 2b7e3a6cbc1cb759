// The data pipeline of the storage-manager client: every object moves between a store and a
// caller's callback through the compression pipeline, one buffer at a time, and the collector
// that gathers a whole object in memory for a store or append.
#include <cstdlib>
#include <cstring>

#include "arccs.h"
#include "arcxport_client.h"
#include "smclient_internal.h"

namespace {

constexpr char kSystemLog[] = "System Log";

// The pipeline handle that a producer reaches through the server record.
DataProcessHandle* PipelineOf(ArcServer* srvr) {
  return static_cast<DataProcessHandle*>(srvr->pri_cb);
}

}  // namespace

ArcCS ArcCSSMP_DataProcessInit(ArcServer* srvr, ArcCompressType in_comp_type,
                               ArcCompressType out_comp_type, uint32_t off, uint32_t len,
                               ArcApplGroup* appl_grp, ArcSMDataRetrieveFunc func,
                               DataProcessHandle** hndl) {
  *hndl = nullptr;
  auto* h = static_cast<DataProcessHandle*>(std::calloc(1, sizeof(DataProcessHandle)));
  if (h == nullptr) return ARCCS_MEMORY;
  h->data_retr_func = func;
  h->srvr_pri_cb = srvr != nullptr ? srvr->pri_cb : nullptr;
  h->buf_incr = kBufIncr;
  if (func == &GetDataBufferFunc && appl_grp != nullptr &&
      std::strcmp(appl_grp->name, kSystemLog) != 0) {
    h->buf_incr = kBufIncrCollect;
  }
  int32_t same = 0;
  const ArcCompRC crc =
      ArcCOMP_CompressInit(in_comp_type, out_comp_type, off, len, &same, &h->comp_hndl);
  h->cur_use_buf = same != 0 ? 0 : 1;
  h->same_buf = same;
  *hndl = h;
  return ArcCS_ConvertCompRC(crc);
}

int ArcCSSMP_DataProcess(void* pri, char* buf, size_t buf_len) {
  auto* h = static_cast<DataProcessHandle*>(pri);
  int answer = 1;
  if (h->same_buf != 0 && h->out_buf != nullptr && h->cur_use_buf == 1 && h->use_in_buf == 1 &&
      buf != nullptr && buf_len > 0) {
    // A pass-through hands each retrieved buffer on without copying: the former input that
    // served as output buffer is given up for the new one.
    std::free(h->out_buf);
    h->out_buf = nullptr;
    h->cur_use_buf = 0;
  }
  if (h->out_buf == nullptr && h->cur_use_buf == 0 && h->use_in_buf != 0 && buf != nullptr &&
      buf_len > 0) {
    // A pass-through keeps the input buffer as the output buffer: no copy.
    h->out_buf = buf;
    h->out_size = buf_len;
    h->cur_use_buf = h->use_in_buf;
    h->use_in_buf = 0;
    answer = 0;
  }
  while (h->rc == ARCCS_OKAY && h->done == 0) {
    if (h->out_buf == nullptr) {
      h->out_size = ArcXPORT_ServerResponseBufferSize(h->srvr_pri_cb, h->data_retr_func);
      if (h->out_size == 0 || h->out_size > h->buf_incr) h->out_size = h->buf_incr;
      h->out_buf = static_cast<char*>(std::malloc(h->out_size));
      if (h->out_buf == nullptr) {
        h->rc = ARCCS_MEMORY;
        break;
      }
    }
    size_t out_bytes = 0;
    const ArcCompRC crc =
        ArcCOMP_CompressData(h->comp_hndl, reinterpret_cast<const uint8_t*>(buf), buf_len,
                             reinterpret_cast<uint8_t*>(h->out_buf), h->out_size, &out_bytes);
    if (crc == ARC_COMP_RC_NEED_INPUT) break;
    if (crc == ARC_COMP_RC_FINISHED) {
      h->done = 1;
      break;
    }
    if (crc != ARC_COMP_RC_OUTPUT_FULL) {
      h->rc = ArcCS_ConvertCompRC(crc);
      break;
    }
    if (h->data_retr_func(h->srvr_pri_cb, h->out_buf, out_bytes) == 0) {
      h->out_buf = nullptr;
      h->cur_use_buf = 0;
    }
  }
  // The pipeline owned the input buffer and did not keep it.
  if (h->use_in_buf == 1 && buf != nullptr) std::free(buf);
  h->use_in_buf = 0;
  return answer;
}

ArcCS ArcCSSMP_DataProcessTerm(DataProcessHandle* h) {
  if (h == nullptr) return ARCCS_OKAY;
  ArcCS rc = ArcCS_ConvertCompRC(ArcCOMP_CompressTerm(h->comp_hndl));
  // A source's buffer used in place stays the source's.
  if (h->cur_use_buf >= 0) std::free(h->out_buf);
  std::free(h);
  return rc;
}

ArcCS ArcCSSMP_DataGet(ArcServer* srvr, ArcApplGroup* appl_grp, ArcStorageNode* snode_pri,
                       ArcStorageNode* snode_sec, ArcDoc* doc, const char* obj_name,
                       const char* obj_info, uint32_t off, uint32_t len, uint32_t comp_off,
                       uint32_t comp_len, ArcCompressType in_comp_type,
                       ArcCompressType out_comp_type, ArcSMMask* sm_mask, ArcRetrieveFunc ret_func,
                       ArcSMDataRetrieveFunc func) {
  if (off == 0 && len == 0 && in_comp_type == out_comp_type) in_comp_type = out_comp_type = 'D';
  const bool whole = IsWholeObjectNode(snode_pri);
  DataProcessHandle* h = nullptr;
  ArcCS rc = ArcCSSMP_DataProcessInit(srvr, in_comp_type, out_comp_type, off, whole ? 0 : len,
                                      appl_grp, func, &h);
  if (rc != ARCCS_OKAY) {
    ArcCSSMP_DataProcessTerm(h);
    return rc;
  }
  if (sm_mask != nullptr) *sm_mask = 0x17;
  if (ret_func == &ArcCSSMP_ObjectRetrieve) h->use_in_buf = 1;
  void* saved = srvr->pri_cb;
  h->srvr_pri_cb = saved;
  srvr->pri_cb = h;
  rc = ret_func(srvr, appl_grp, snode_pri, snode_sec, sm_mask, doc, obj_name, obj_info, comp_off,
                comp_len, &ArcCSSMP_DataProcess);
  srvr->pri_cb = saved;
  if (rc == ARCCS_OKAY) rc = h->rc;
  const ArcCS term = ArcCSSMP_DataProcessTerm(h);
  return rc != ARCCS_OKAY ? rc : term;
}

// ---- Collecting a whole object -------------------------------------------------------------

void GetDataFuncInit(ArcServer* srvr, ArcSMDataSupplyFunc func, GetDataHandle* gh) {
  *gh = GetDataHandle{};
  gh->srvr_pri_cb = srvr != nullptr ? srvr->pri_cb : nullptr;
  gh->func = func;
}

ArcCS GetDataFuncProcess(ArcServer* srvr, ArcApplGroup*, ArcStorageNode*, ArcStorageNode*,
                         ArcSMMask*, ArcDoc*, const char*, const char*, uint32_t, uint32_t,
                         ArcSMDataRetrieveFunc func) {
  DataProcessHandle* h = PipelineOf(srvr);
  auto* gh = static_cast<GetDataHandle*>(h->srvr_pri_cb);
  if (gh->func == nullptr) return ARCCS_FAILED;
  for (;;) {
    char* buf = nullptr;
    size_t len = 0;
    const int r = gh->func(gh->srvr_pri_cb, &buf, &len);
    if (r != -1 && r != 0 && r != 1) return ARCCS_CANCEL;
    if (len == 0) buf = (r == 1) ? buf : nullptr;
    h->use_in_buf = r;
    if (gh->init_buf == 0) {
      gh->init_buf = 1;
      gh->use_in_buf = r;
    }
    func(h, len > 0 ? buf : nullptr, len);
    // An end mark that came with a buffer of the pipeline's own is freed here.
    if (len == 0 && r == 1 && buf != nullptr) std::free(buf);
    if (len == 0) return ARCCS_OKAY;
  }
}

int GetDataBufferFunc(void* pri, char* buf, size_t len) {
  auto* gh = static_cast<GetDataHandle*>(pri);
  if (gh->rc != ARCCS_OKAY || len == 0) return 1;
  gh->bytes += static_cast<uint32_t>(len);
  if (gh->buf == nullptr) {
    if (gh->use_in_buf != 0) {
      gh->buf = buf;
      gh->buf_len = len;
      gh->own_buf = gh->use_in_buf == 1;
      return 0;
    }
    gh->buf = static_cast<char*>(std::malloc(len));
    if (gh->buf == nullptr) {
      gh->rc = ARCCS_MEMORY;
      return 1;
    }
    std::memcpy(gh->buf, buf, len);
    gh->buf_len = len;
    gh->own_buf = true;
    return 1;
  }
  char* grown = nullptr;
  if (gh->own_buf) {
    grown = static_cast<char*>(std::realloc(gh->buf, gh->buf_len + len));
  } else {
    // The collected block is still the source's own first buffer: copy it into one of ours.
    grown = static_cast<char*>(std::malloc(gh->buf_len + len));
    if (grown != nullptr) std::memcpy(grown, gh->buf, gh->buf_len);
  }
  if (grown == nullptr) {
    gh->rc = ARCCS_MEMORY;
    return 1;
  }
  std::memcpy(grown + gh->buf_len, buf, len);
  gh->buf = grown;
  gh->buf_len += len;
  gh->own_buf = true;
  return 1;
}

void GetDataFuncTerm(GetDataHandle* gh) {
  if (gh->own_buf) std::free(gh->buf);
  gh->buf = nullptr;
  gh->buf_len = 0;
  gh->own_buf = false;
}
