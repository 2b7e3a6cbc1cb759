// Report-distribution string handles: a catalogue of their own, in a language chosen per
// handle, whose texts are made ready for formatting with an ordinary argument list.
#include <string>

#include "arcmsgs.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "catalog.h"
#include "message_rows.h"

namespace vek::msgs {
namespace {

// Texts handed out are cut to this many characters; callers' buffers hold one more.
constexpr size_t kRDTextSize = 1024;

// Turns the first occurrence of each positional insert "%1$" .. "%9$" into a plain "%".
void MakeInsertsPlain(std::string& text) {
  for (char digit = '1'; digit <= '9'; ++digit) {
    const std::string positional{'%', digit, '$'};
    const size_t at = text.find(positional);
    if (at != std::string::npos) text.erase(at + 1, 2);
  }
}

}  // namespace
}  // namespace vek::msgs

int32_t ArcMSGS_RDStringsInit(MsgHandlePri* pHndl, const char* lang) {
  if (pHndl == nullptr) return 1;
  *pHndl = MsgHandlePri{};
  const std::string language = vek::msgs::LanguageOf(lang);
  vek::msgs::CopyToField(pHndl->lang, sizeof(pHndl->lang), language);
  // Made whether or not the catalogue opens: every fetch locks it.
  pHndl->mutex = ArcOS_CreateMutex();
  pHndl->cat_fd =
      vek::msgs::OpenCatalog(vek::msgs::CatalogPath(vek::msgs::InstallationLocaleDir(), language));
  return pHndl->cat_fd != nullptr ? 0 : 1;
}

int32_t ArcMSGS_GetRDString(MsgHandlePri* pHndl, int32_t id, char* msg_text) {
  if (msg_text != nullptr) msg_text[0] = '\0';
  if (pHndl == nullptr || msg_text == nullptr || id < 0 || id >= kArcMsgRows) return 1;
  const std::string fallback = vek::msgs::NotInCatalogText(id);
  std::string text = fallback;
  {
    vek::os::MutexLock hold(pHndl->mutex);
    if (pHndl->cat_fd != nullptr)
      text = vek_catgets(pHndl->cat_fd, 1, vek::msgs::MessageNumberOfRow(id), fallback.c_str());
  }
  vek::msgs::MakeInsertsPlain(text);
  vek::msgs::CopyToField(msg_text, vek::msgs::kRDTextSize, text);
  return 0;
}

int32_t ArcMSGS_RDStringsTerm(MsgHandlePri* pHndl) {
  if (pHndl == nullptr) return 0;
  int32_t rc = 0;
  if (pHndl->cat_fd != nullptr) rc = vek_catclose(pHndl->cat_fd);
  ArcOS_DestroyMutex(pHndl->mutex);
  *pHndl = MsgHandlePri{};
  return rc;
}
