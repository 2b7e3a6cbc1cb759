// Shared by the gateway's tests: the code-page engine started on the build tree's locale
// directory, a CONFIG read from a vekweb.ini of the test's own, and a request's SESSION with
// its response driver writing into memory.
#ifndef VEK_TESTS_WWW_WWW_FIXTURE_H_
#define VEK_TESTS_WWW_WWW_FIXTURE_H_

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "scratch_dir_gtest.h"
#include "vekweb.h"
#include "vekweb_iconv.h"
#include "vekweb_output.h"
#include "vekweb_parse.h"

namespace wwwtest {

// Starts the engine for the whole test program.
class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(ARCICONV_OKAY, ArcICONV_Startup(&pWWWIconvStartupHandle, VEK_BUILD_LOCALE_DIR));
  }
  void TearDown() override {
    ArcICONV_Shutdown(pWWWIconvStartupHandle);
    pWWWIconvStartupHandle = nullptr;
  }
};

// A CONFIG of its own (the record is large: it lives on the heap), freed with what
// VekWeb_InitConfig made.
// Frees what VekWeb_InitConfig made, as the entries do at process end (a second
// VekWeb_InitConfig over the same record clears it first).
inline void ReleaseConfig(CONFIG* c) {
  std::free(c->pIniFileBuf);
  delete c->pBase64;
  if (c->thread_mutex != nullptr) ArcOS_DestroyMutex(c->thread_mutex);
  if (c->resource_mutex != nullptr) ArcOS_DestroyMutex(c->resource_mutex);
  c->pIniFileBuf = nullptr;
  c->pBase64 = nullptr;
  c->thread_mutex = c->resource_mutex = nullptr;
}

struct ConfigDeleter {
  void operator()(CONFIG* c) const {
    ReleaseConfig(c);
    delete c;
  }
};
using ConfigPtr = std::unique_ptr<CONFIG, ConfigDeleter>;

inline ConfigPtr NewConfig() { return ConfigPtr(new CONFIG{}); }

// One request: a zero-filled SESSION with its driver, whose response goes into memory.
class Request {
 public:
  explicit Request(CONFIG* cfg) : cfg_(cfg), s_(new SESSION{}) {
    s_->pOutDrv = new OutputDriver(cfg, s_.get());
  }
  ~Request() {
    std::free(s_->pszFunction);
    std::free(s_->pszFrame);
    std::free(s_->pszDateFmt);
    std::free(s_->pszHtmlTag);
    std::free(s_->cgi.SCRIPT_NAME);
    delete s_->pQueryList;
    delete s_->pJEXCookieQueryList;
    delete s_->pIECookieQueryList;
    delete s_->pOutDrv;
    VekWebP_FreeIconvHandles(s_.get());
  }
  SESSION* get() { return s_.get(); }
  SESSION* operator->() { return s_.get(); }
  OutputDriver* out() { return s_->pOutDrv; }

  // What outputToStdOut writes.
  std::string Response() {
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    out()->setOutputStream(mem);
    out()->outputToStdOut();
    std::fclose(mem);
    std::string text(buf, len);
    std::free(buf);
    return text;
  }
  // The body alone (header, body or data, footer).
  std::string Body() {
    char* buf = nullptr;
    size_t len = 0;
    out()->getData(&buf, &len);
    std::string text(buf != nullptr ? buf : "", len);
    std::free(buf);
    return text;
  }

 private:
  CONFIG* cfg_;
  std::unique_ptr<SESSION> s_;
};

// Reads `ini` as the configuration of directory `dir` (which gets it as vekweb.ini).
inline int InitFromText(CONFIG* cfg, SESSION* s, const vektest::ScratchDir& dir,
                        const std::string& ini) {
  if (!dir.Write("vekweb.ini", ini)) return -1;
  return VekWeb_InitConfig(cfg, s, dir.path().c_str(), "vekweb.ini", nullptr, false);
}

// Limits the size of every file this process writes (RLIMIT_FSIZE) for its lifetime; a
// write past the limit fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

}  // namespace wwwtest

#endif  // VEK_TESTS_WWW_WWW_FIXTURE_H_
