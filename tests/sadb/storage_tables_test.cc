// The storage sets and nodes of a local archive, and the sealed node password: list order
// and letter case, node counts, the usage check, and a password that never stands in clear
// in the node table (a decoder of the tests' own, written from the sealed form, opens it).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arccs.h"
#include "arcdb.h"
#include "archive_fixture.h"
#include "arcprof.h"
#include "installed_ini.h"

namespace {

using vektest::ArchiveLayout;
using vektest::LocalServer;
using vektest::PreparedArchive;

// 64 hex digits for a 32-byte key. SealedPasswords writes this text to the key file and Unseal
// parses it, so sealing and opening rest on the same constant.
constexpr char kKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

// Reads in binary, so line ends stay as stored and two reads can be compared byte for byte. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Value(const std::string& file, const char* section, const char* key) {
  char buf[4096];
  ArcPROF_GetPrivateProfileString(section, key, "<none>", buf, sizeof buf, file.c_str());
  return buf;
}

// Opens a sealed value: "{AES256GCM}" and Base64 of nonce (12), cipher text, tag (16), under
// the key, with the node's section as associated data. Empty when it does not open.
std::string Unseal(const std::string& stored, const std::string& section) {
  const std::string marker = "{AES256GCM}";
  if (stored.compare(0, marker.size(), marker) != 0) return {};
  const std::string b64 = stored.substr(marker.size());
  std::vector<unsigned char> raw(b64.size());
  // EVP_DecodeBlock returns -1 on bad input and counts padding as decoded bytes, so the length is
  // only final after the loop below.
  int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  // 28 is nonce plus tag. The decoded count is a multiple of 3, so a count that passes is at least
  // 30, and taking off up to two padding bytes still leaves 28.
  if (n < 28) return {};
  // For a 6-byte password the raw form is 34 bytes, or 48 Base64 characters ending in "==". The
  // decoder reports 36, this loop brings it to 34, and 34 - 28 gives the 6 bytes of text.
  for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) --n;
  unsigned char key[32];
  for (int i = 0; i < 32; ++i)
    key[i] = static_cast<unsigned char>(std::stoi(std::string(kKeyHex + 2 * i, 2), nullptr, 16));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(static_cast<size_t>(n - 28), '\0');
  int len = 0;
  // The order matters: key and nonce first, then the section as associated data (null output),
  // then the cipher text, and the tag before the final call, which is what verifies it. The chain
  // stops at the first step that fails.
  bool ok =
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, raw.data()) == 1 &&
      EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(section.data()),
                        static_cast<int>(section.size())) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, raw.data() + 12,
                        n - 28) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, raw.data() + n - 16) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // Decrypted bytes are already in the buffer before the tag is checked, so they are handed out
  // only when the final step succeeded.
  return ok ? out : std::string();
}

// Fields not set here are zero, so the node pointer starts null. The name is copied without a
// length check and must fit its field.
ArcStorageSet Set(ArcSid sid, const char* name) {
  ArcStorageSet s{};
  s.sid = sid;
  std::strcpy(s.name, name);
  return s;
}

// Gives each node the logon "1", which a later test reads back. Strings are copied unchecked, so
// the longest password used here, 128 characters, needs room for its terminator too.
ArcStorageNode Node(ArcNid nid, const char* name, const char* passwd = "") {
  ArcStorageNode n{};
  n.nid = nid;
  std::strcpy(n.name, name);
  std::strcpy(n.logon, "1");
  std::strcpy(n.passwd, passwd);
  return n;
}

// Releases the node array a query handed out. Passwords come back opened, so they are wiped first,
// with a call the optimizer may not drop. The pointer is cleared, so a second call does nothing
// harmful and the struct can be used for the next query.
void FreeSet(ArcStorageSet* s) {
  for (ArcIndex i = 0; s->nodes != nullptr && i < s->node_num; ++i) {
    explicit_bzero(s->nodes[i].passwd, sizeof s->nodes[i].passwd);
  }
  std::free(s->nodes);
  s->nodes = nullptr;
}

class Storage : public ::testing::Test {
 protected:
  // The archive member is declared before the server because the server is built from its
  // directory; swapping the two declarations would read an unbuilt archive.
  explicit Storage(const ArchiveLayout& layout = Layout())
      : archive_(layout), srvr_(archive_.Dir()) {}
  // Group 40 names set 9, which is what makes that set count as used in the deletion checks.
  static ArchiveLayout Layout() {
    ArchiveLayout layout;
    layout.groups = "[APPLICATION_GROUPS]\r\nAPPLICATION_GROUPS=\"40\"\r\n[40]\r\nSID=9\r\n";
    return layout;
  }
  void SetUp() override { ASSERT_EQ(ARCCS_OKAY, ArcDB_Startup(srvr_.get())); }
  void TearDown() override { ArcDB_Shutdown(srvr_.get()); }
  ArcServer* s() { return srvr_.get(); }
  std::string Table(const char* name) { return archive_.Table(name); }
  PreparedArchive archive_;
  LocalServer srvr_;
};

TEST_F(Storage, SetsKeepTheirOrderAndNamesIgnoreCase) {
  ArcStorageSet none = Set(5, "Archive");
  EXPECT_EQ(ARCCS_FAILED, ArcDB_StorageSetUpdate(s(), &none));
  for (ArcSid sid : {5, 2, 9}) {
    // The temporary string lives until the end of this statement, and Set copies the name, so the
    // pointer does not outlive it.
    ArcStorageSet set = Set(sid, sid == 5 ? "ARCHIVE" : ("S" + std::to_string(sid)).c_str());
    ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetAdd(s(), &set)) << sid;
  }
  EXPECT_EQ("5,2,9", Value(Table("ss"), "STORAGE_SETS", "STORAGE_SETS"));
  // A new number with a name that differs from set 5's only in case is refused; the next add tries
  // the reverse, a used number with a new name.
  ArcStorageSet same = Set(7, "Archive");
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_StorageSetAdd(s(), &same));
  ArcStorageSet again = Set(2, "Other");
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_StorageSetAdd(s(), &again));
  ArcStorageSet got{};
  std::vector<ArcSid> all;
  // Each set is freed before the next call fills the same struct again.
  for (ArcCS rc = ArcDB_StorageSetQuery(s(), &got); rc == ARCCS_OKAY;
       rc = ArcDB_StorageSetQueryNext(s(), &got)) {
    all.push_back(got.sid);
    FreeSet(&got);
  }
  EXPECT_EQ((std::vector<ArcSid>{5, 2, 9}), all);
  // Set 9 is used by group 40: neither it nor its nodes go.
  const std::string before = ReadFile(Table("ss"));
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_StorageSetDelete(s(), 9));
  EXPECT_EQ(ARCCS_EXISTS, ArcDB_StorageNodeDelete(s(), 9, 0));
  EXPECT_EQ(before, ReadFile(Table("ss")));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetDelete(s(), 2));
  EXPECT_EQ("5,9", Value(Table("ss"), "STORAGE_SETS", "STORAGE_SETS"));
  EXPECT_EQ(ARCCS_NOT_EXIST, ArcDB_StorageSetDelete(s(), 2));
}

// 2049 sets: besides the one changed, fewer than 2048 may count; a set whose name an update
// takes over does not.
class ManySets : public Storage {
 protected:
  // The table is written as text before the server starts, so the count does not depend on what
  // adding would allow.
  ManySets() : Storage(Many()) {}
  static ArchiveLayout Many() {
    ArchiveLayout layout = Layout();
    std::string list;
    std::string sets;
    for (int i = 1; i <= 2049; ++i) {
      list += (i > 1 ? "," : "") + std::to_string(i);
      sets += "[" + std::to_string(i) + "]\r\nNAME=S" + std::to_string(i) + "\r\n";
    }
    layout.tables = {{"ss", "[STORAGE_SETS]\r\nSTORAGE_SETS=\"" + list + "\"\r\n" + sets}};
    return layout;
  }
};

TEST_F(ManySets, TheSetsOfOtherNamesAreCounted) {
  struct Case {
    bool add;
    ArcSid sid;
    const char* name;
    ArcCS rc;
  };
  // Updating 2049 to "NEW" leaves 2048 others, one too many. Taking "s7" leaves set 7 out, so 2047
  // count and it passes. Adding 3000 fails on the count, but with "S7" the name already in use is
  // reported instead.
  const Case cases[] = {
      {false, 2049, "NEW", ARCCS_FAILED},
      {false, 2049, "s7", ARCCS_OKAY},
      {true, 3000, "NEW", ARCCS_FAILED},
      {true, 3000, "S7", ARCCS_EXISTS},
  };
  for (const Case& c : cases) {
    ArcStorageSet set = Set(c.sid, c.name);
    EXPECT_EQ(c.rc, c.add ? ArcDB_StorageSetAdd(s(), &set) : ArcDB_StorageSetUpdate(s(), &set))
        << c.add << " " << c.name;
  }
  EXPECT_EQ("s7", Value(Table("ss"), "2049", "NAME"));
}

TEST_F(Storage, NodeListsAndCountsFollowAddAndRemoval) {
  ArcStorageSet set = Set(5, "S");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetAdd(s(), &set));
  for (ArcNid nid : {1, 2}) {
    ArcStorageNode n = Node(nid, "N");
    n.sec_nid = 4;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageNodeAdd(s(), 5, &n)) << nid;
  }
  ArcStorageNode dup = Node(1, "N");
  EXPECT_EQ(ARCCS_FAILED, ArcDB_StorageNodeAdd(s(), 5, &dup));
  struct Step {
    ArcNid remove;
    const char* nodes;
    const char* num;
  };
  // A removal of 0 means no deletion: that step checks the state after both adds. After the last
  // removal the list must be present but empty, not missing.
  const Step steps[] = {{0, "1,2", "2"}, {1, "2", "1"}, {2, "", "0"}};
  for (const Step& st : steps) {
    if (st.remove != 0) {
      ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageNodeDelete(s(), 5, st.remove));
    }
    EXPECT_EQ(st.nodes, Value(Table("ss"), "5", "STORAGE_NODES")) << st.remove;
    EXPECT_EQ(st.num, Value(Table("ss"), "5", "NODE_NUM")) << st.remove;
  }
  EXPECT_EQ(ARCCS_FAILED, ArcDB_StorageNodeDelete(s(), 5, 2));
}

TEST_F(Storage, ASetReadsAsManyNodesAsItCounts) {
  ArcStorageSet set = Set(5, "S");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetAdd(s(), &set));
  for (ArcNid nid : {1, 2}) {
    ArcStorageNode n = Node(nid, "N");
    n.sec_nid = 4;
    ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageNodeAdd(s(), 5, &n));
  }
  // Raises the stored count above the two listed nodes. The read must then give three entries, the
  // third all zero in the fields checked.
  ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("5", "NODE_NUM", "3", Table("ss").c_str()));
  ArcStorageSet got{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetGetInfo(s(), 5, &got));
  ASSERT_EQ(3, got.node_num);
  EXPECT_EQ(1, got.nodes[0].nid);
  // The nodes were added with 4 here, yet the read is expected to give 0.
  EXPECT_EQ(0, got.nodes[0].sec_nid);
  EXPECT_STREQ("1", got.nodes[0].logon);
  EXPECT_EQ(2, got.nodes[1].nid);
  EXPECT_EQ(0, got.nodes[2].nid);
  EXPECT_EQ('\0', got.nodes[2].name[0]);
  FreeSet(&got);
}

// The node password with a key named by vek.ini: sealed, opened, and refused when changed.
class SealedPasswords : public Storage {
 protected:
  // The base runs first because adding the set needs a started server. The key file gets mode
  // 0600, since a key readable by all is refused.
  void SetUp() override {
    Storage::SetUp();
    key_ = archive_.scratch().File("node.key");
    ASSERT_TRUE(archive_.scratch().Write("node.key", std::string(kKeyHex) + "\n"));
    ASSERT_EQ(0, ::chmod(key_.c_str(), 0600));
    ini_ = std::make_unique<InstalledIni>("[PATHS]\nNODE_KEY_FILE=" + key_ + "\n");
    ArcStorageSet set = Set(5, "S");
    ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetAdd(s(), &set));
  }
  void TearDown() override {
    ini_.reset();
    Storage::TearDown();
  }
  std::string key_;
  std::unique_ptr<InstalledIni> ini_;
};

TEST_F(SealedPasswords, APasswordIsStoredSealedAndReadBack) {
  const std::string passwd(128, 'p');
  ArcStorageNode n = Node(1, "N", passwd.c_str());
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageNodeAdd(s(), 5, &n));
  const std::string text = ReadFile(Table("snode"));
  EXPECT_EQ(std::string::npos, text.find("pppp"));
  const std::string stored = Value(Table("snode"), "5|1", "PASSWORD");
  // 128 bytes plus 28 make 156, which is 208 Base64 characters; with the 11-character marker the
  // value is 219 long.
  EXPECT_GT(stored.size(), 128u);
  EXPECT_EQ(passwd, Unseal(stored, "5|1"));
  // Another node's section does not open it.
  EXPECT_EQ("", Unseal(stored, "5|2"));
  // Each value has a nonce of its own.
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageNodeUpdate(s(), 5, &n));
  EXPECT_NE(stored, Value(Table("snode"), "5|1", "PASSWORD"));

  ArcStorageSet got{};
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetGetInfo(s(), 5, &got));
  ASSERT_EQ(1, got.node_num);
  EXPECT_EQ(passwd, got.nodes[0].passwd);
  FreeSet(&got);
}

TEST_F(SealedPasswords, AChangedByteIsRefusedAndAPlainPasswordStillReads) {
  ArcStorageNode n = Node(1, "N", "SECRET");
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageNodeAdd(s(), 5, &n));
  std::string stored = Value(Table("snode"), "5|1", "PASSWORD");
  // One Base64 character of the cipher text changed.
  const size_t at = std::strlen("{AES256GCM}") + 20;
  // The first 16 characters hold the nonce and the next 8 the six bytes of cipher text, so offset
  // 20 falls inside it. Swapping between 'A' and 'B' always changes the value and keeps it valid
  // Base64, leaving the tag check to refuse it.
  stored[at] = stored[at] == 'A' ? 'B' : 'A';
  ASSERT_EQ(0, ArcPROF_WritePrivateProfileString("5|1", "PASSWORD", stored.c_str(),
                                                 Table("snode").c_str()));
  ArcStorageSet got{};
  EXPECT_EQ(ARCCS_FAILED, ArcDB_StorageSetGetInfo(s(), 5, &got));
  // A failed read leaves no node array, so there is nothing to free before the struct is used
  // again.
  EXPECT_EQ(nullptr, got.nodes);
  // A password a table holds in clear from before reads as it is.
  ASSERT_EQ(
      0, ArcPROF_WritePrivateProfileString("5|1", "PASSWORD", "OLDPLAIN", Table("snode").c_str()));
  ASSERT_EQ(ARCCS_OKAY, ArcDB_StorageSetGetInfo(s(), 5, &got));
  EXPECT_STREQ("OLDPLAIN", got.nodes[0].passwd);
  FreeSet(&got);
}

TEST_F(SealedPasswords, WithoutAKeyNoPasswordIsWritten) {
  struct Case {
    const char* what;
    std::string ini;
    mode_t mode;
  };
  const Case cases[] = {
      {"no setting", "[PATHS]\n", 0600},
      {"no such file", "[PATHS]\nNODE_KEY_FILE=" + key_ + ".gone\n", 0600},
      {"readable by all", "[PATHS]\nNODE_KEY_FILE=" + key_ + "\n", 0644},
  };
  for (const Case& c : cases) {
    // Dropped explicitly, because plain assignment would build the new ini before destroying the
    // old one.
    ini_.reset();
    ini_ = std::make_unique<InstalledIni>(c.ini);
    // In the last case the key file's content is good and only its mode differs, so the refusal
    // comes from the permissions.
    ASSERT_EQ(0, ::chmod(key_.c_str(), c.mode));
    ArcStorageNode n = Node(3, "N", "SECRET");
    EXPECT_EQ(ARCCS_FAILED, ArcDB_StorageNodeAdd(s(), 5, &n)) << c.what;
    // The refusal must come before any part of the node is written, not just the password.
    EXPECT_EQ("<none>", Value(Table("snode"), "5|3", "NAME")) << c.what;
    EXPECT_EQ(std::string::npos, ReadFile(Table("snode")).find("SECRET")) << c.what;
  }
}

}  // namespace
