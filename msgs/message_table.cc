// The process-wide message table and its catalogue state: the one owner of both.
#include <array>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "arcmsgs.h"
#include "arcos.h"
#include "arcos_scoped.h"
#include "builtin_texts.h"
#include "catalog.h"
#include "message_rows.h"

namespace vek::msgs {
namespace {

static_assert(EntriesMatchRows(kRowAttributes), "an attribute row names another row's number");
static_assert(EntriesMatchRows(kBuiltInTexts), "a text row names another row's number");

using Table = std::array<ArcMessage, kArcMsgRows>;

constexpr Table BuildTable() {
  Table table{};
  for (int32_t row = 0; row < kArcMsgRows; ++row) {
    const int32_t number = MessageNumberOfRow(row);
    table[row] = ArcMessage{
        static_cast<int16_t>(number), number, kDefaultSeverity, kDefaultMask, kDefaultLocation, ""};
  }
  for (const RowAttributes& a : kRowAttributes) {
    table[a.row].severity = a.severity;
    table[a.row].mask = a.mask;
    table[a.row].location = a.location;
  }
  for (const BuiltInText& t : kBuiltInTexts) table[t.row].text = t.text;
  return table;
}

constexpr Table kBuiltInTable = BuildTable();

// The empty message of row 0 is the same in every language, and a catalogue cannot hold a
// message number 0 (catgets never finds it), so that row keeps its built-in empty text.
constexpr int32_t kEmptyMessageRow = 0;

// The table. Under g_handle.mutex its built-in texts become null when another language's
// catalogue is chosen, and null texts become fetched copies; ArcMSGS_Term puts the built-in
// texts back.
constinit Table g_table = kBuiltInTable;

// Owners of the texts fetched from the catalogue, row by row; g_table points into them.
constinit std::array<std::unique_ptr<char[]>, kArcMsgRows> g_fetched{};

// The catalogue state. `mutex` guards the fetching of texts into g_table and every change of
// `cat_fd`, `alloc_text` and `lang_id` while the table is in use.
constinit ArcMsgHandlePri g_handle{};

// Serialises opening, closing and replacing the catalogue state (ArcMSGS_Init runs on every
// fetch, so several threads may reach it together). Always taken before g_handle.mutex,
// never while holding it.
std::mutex g_open_lock;

// Stores the catalogue's text of `row` (or the fallback) as the row's text. Called with
// g_handle.mutex held. Without memory for the copy the row keeps its null text.
void FetchText(int32_t row) {
  assert(row >= 0 && row < kArcMsgRows);
  const std::string fallback = NotInCatalogText(g_table[row].id);
  const char* text = fallback.c_str();
  if (g_handle.cat_fd != nullptr)
    text = vek_catgets(g_handle.cat_fd, 1, g_table[row].id, fallback.c_str());
  const size_t size = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[size]);
  if (!copy) return;
  std::memcpy(copy.get(), text, size);
  g_fetched[row] = std::move(copy);
  g_table[row].text = g_fetched[row].get();
}

// The built-in English texts are no longer used: every row that still shows one gets a null
// text, to be fetched on first use. Rows fetched already keep their texts, since callers may
// hold them.
void DropBuiltInTexts() {
  g_handle.alloc_text = 1;
  for (int32_t row = 0; row < kArcMsgRows; ++row) {
    if (row != kEmptyMessageRow && !g_fetched[row]) g_table[row].text = nullptr;
  }
}

// ArcMSGS_Init with g_open_lock held.
int32_t InitLocked(const char* locale_dir, const char* lang) {
  // Made before the catalogue is tried: every fetch locks it, and the page that reports a
  // missing catalogue fetches texts too.
  if (g_handle.mutex == nullptr) g_handle.mutex = ArcOS_CreateMutex();
  if (g_handle.cat_fd != nullptr) return 0;

  std::string dir;
  if (locale_dir != nullptr && *locale_dir != '\0')
    dir.assign(locale_dir, strnlen(locale_dir, sizeof(g_handle.cat_file) - 1));
  else
    dir = InstallationLocaleDir();
  const std::string language = LanguageOf(lang);
  const std::string path = CatalogPath(std::move(dir), language);
  nl_catd cat_fd = OpenCatalog(path);

  vek::os::MutexLock hold(g_handle.mutex);
  CopyToField(g_handle.lang_id, sizeof(g_handle.lang_id), language);
  CopyToField(g_handle.cat_file, sizeof(g_handle.cat_file), path);
  if (language != "enu") DropBuiltInTexts();
  g_handle.cat_fd = cat_fd;
  return cat_fd != nullptr ? 0 : 1;
}

}  // namespace
}  // namespace vek::msgs

using vek::msgs::g_handle;
using vek::msgs::g_open_lock;
using vek::msgs::g_table;

int32_t ArcMSGS_Init(const char* locale_dir, const char* lang) {
  std::lock_guard<std::mutex> open(g_open_lock);
  return vek::msgs::InitLocked(locale_dir, lang);
}

int32_t ArcMSGS_Term() {
  std::lock_guard<std::mutex> open(g_open_lock);
  int32_t rc = 0;
  if (g_handle.cat_fd != nullptr) rc = vek_catclose(g_handle.cat_fd);
  g_table = vek::msgs::kBuiltInTable;
  for (auto& text : vek::msgs::g_fetched) text.reset();
  ArcOS_DestroyMutex(g_handle.mutex);
  g_handle = ArcMsgHandlePri{};
  return rc;
}

ArcMsgHandlePri* ArcMSGS_GetHandle() { return &g_handle; }

void ArcMSGS_SetHandle(const ArcMsgHandlePri* hndl) {
  if (hndl == nullptr) return;
  std::lock_guard<std::mutex> open(g_open_lock);
  g_handle = *hndl;
}

int32_t ArcMSGS_GetMessage(int32_t id, ArcMessage* msg) {
  if (id < 0 || id >= kArcMsgRows || msg == nullptr) return 1;
  void* mutex;
  {
    // Opens the installation's English catalogue when none is open yet.
    std::lock_guard<std::mutex> open(g_open_lock);
    vek::msgs::InitLocked(nullptr, nullptr);
    mutex = g_handle.mutex;
  }
  // Without a mutex (no memory for one) nothing is fetched: the row's text stays as it is.
  vek::os::MutexLock hold(mutex);
  if (g_table[id].text == nullptr && mutex != nullptr) vek::msgs::FetchText(id);
  *msg = g_table[id];
  return 0;
}

const char* ArcMSGS_GetMessageText(int32_t id) {
  ArcMessage msg{};
  if (ArcMSGS_GetMessage(id, &msg) != 0) return "***MESSAGE NOT FOUND***";
  return msg.text;
}

int32_t ArcMSGS_GetCodePage() {
  std::lock_guard<std::mutex> open(g_open_lock);
  return vek::msgs::CodePageOfLanguage(g_handle.lang_id);
}
