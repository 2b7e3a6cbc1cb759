// Index files: one member header per field at 128 x k, then 4096-byte nodes of one member
// each. Leaves hold (record position, key) entries in key order and are chained both ways;
// the inner nodes above them are this engine's own: (child position, first key of the
// child's subtree) entries in the same shape.
#include <algorithm>
#include <cstring>

#include "isam.h"
#include "pooled_file.h"

namespace vek::sadb::isam {

namespace {

// Most nodes held in memory before the dirty ones are written out and the cache dropped.
constexpr size_t kCacheNodes = 8192;
// Deeper than any tree of 4 GiB of nodes with three keys to a node.
constexpr int kMaxDepth = 48;
// An entry is the key and a 4-byte pointer, so this bound gives a node room for at least three
// entries, and a split in the middle leaves both halves with some.
constexpr uint16_t kMaxKeyLength = (kNodeSize - kNodeHeaderSize) / 3 - 4;
constexpr size_t kMaxMembers = 256;  // a node names its member in one byte

// Rounds the member headers up to whole nodes. Up to 32 members take 32 x 128 = 4096 bytes, so
// nodes start at 4096; with 33 the headers need 4224 bytes and nodes start at 8192.
uint32_t FirstNode(size_t members) {
  const uint64_t headers = uint64_t{kHeaderSize} * members;
  return static_cast<uint32_t>((headers + kNodeSize - 1) / kNodeSize * kNodeSize);
}

uint16_t Capacity(uint16_t key_length) {
  return static_cast<uint16_t>((kNodeSize - kNodeHeaderSize) / (key_length + 4u));
}

// Node header fields and entries, on the node's bytes.
struct NodeView {
  // The view does not own the bytes. They hold the next node at 0, the previous node at 4, the
  // entry count at 8, the bytes used by entries at 10, the member at 16 and the leaf flag at 17.
  std::span<uint8_t> b;
  uint16_t kl;
  uint32_t sucesr() const { return GetLe32(b, 0); }
  uint32_t predsr() const { return GetLe32(b, 4); }
  uint16_t nkv() const { return GetLe16(b, 8); }
  bool leaf() const { return b[17] == 1; }
  void set_sucesr(uint32_t v) { PutLe32(b, 0, v); }
  void set_predsr(uint32_t v) { PutLe32(b, 4, v); }
  void set_nkv(uint16_t n) {
    PutLe16(b, 8, n);
    PutLe16(b, 10, static_cast<uint16_t>(n * (kl + 4u)));
  }
  size_t entry_size() const { return kl + 4u; }
  size_t at(size_t i) const { return kNodeHeaderSize + i * entry_size(); }
  uint32_t pointer(size_t i) const { return GetLe32(b, at(i)); }
  std::span<uint8_t> key(size_t i) const { return b.subspan(at(i) + 4, kl); }
  void put(size_t i, uint32_t pointer, std::span<const uint8_t> key) {
    PutLe32(b, at(i), pointer);
    std::memcpy(b.data() + at(i) + 4, key.data(), kl);
  }
  // Opens a gap at entry i (entries i.. move one place up).
  void open_gap(size_t i) {
    // Works from the old count, so callers raise nkv after the gap is filled. The node must have a
    // free place at its end, which callers make sure of by comparing with the capacity or by
    // splitting first.
    const size_t n = nkv();
    std::memmove(b.data() + at(i + 1), b.data() + at(i), (n - i) * entry_size());
  }
};

// Both keys must have the same length, as a.size() bytes are compared. The bytes compare as
// unsigned, which is why the record number inside a key is stored big-endian: it then sorts by
// value.
int Compare(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return std::memcmp(a.data(), b.data(), a.size());
}

// First entry whose key is >= key (or > key when `upper`).
size_t Bound(const NodeView& v, std::span<const uint8_t> key, bool upper) {
  size_t lo = 0, hi = v.nkv();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = Compare(v.key(mid), key);
    if (c < 0 || (upper && c == 0)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The child of an inner node to follow for `key`: the last entry whose key is <= key.
size_t ChildFor(const NodeView& v, std::span<const uint8_t> key) {
  // The search looks at entry 0 only when entry 1 is known to be greater or does not exist, so
  // either outcome gives child 0. The key stored in entry 0 therefore never decides the path, and
  // a new smallest key can be added to the leftmost leaf without rewriting the nodes above it.
  const size_t b = Bound(v, key, true);
  return b == 0 ? 0 : b - 1;
}

}  // namespace

IndexFile::IndexFile(std::unique_ptr<PooledFile> file, std::vector<FileHeader> heads, uint64_t size)
    : file_(std::move(file)), heads_(heads), committed_(std::move(heads)), committed_size_(size) {}

IndexFile::~IndexFile() {
  if (writable_) (void)Rollback();
}

uint32_t IndexFile::first_node() const { return FirstNode(heads_.size()); }

uint16_t IndexFile::capacity(int member) const { return Capacity(heads_[member].length); }

// A member is collated when its header carries a collator version; four zero bytes mean that its
// keys are plain bytes.
bool IndexFile::collated(int member) const {
  const uint8_t* v = heads_[member].cretrn;
  return (v[0] | v[1] | v[2] | v[3]) != 0;
}

Rc IndexFile::Create(const std::string& path, std::span<const MemberDef> members,
                     std::unique_ptr<IndexFile>* out) {
  if (members.empty() || members.size() > kMaxMembers) return Rc::kArgument;
  // A key ends in kKeySuffix bytes for the record number, so the length must leave at least one
  // byte for the value.
  for (const MemberDef& m : members)
    if (m.key_length <= kKeySuffix || m.key_length > kMaxKeyLength) return Rc::kArgument;
  std::unique_ptr<PooledFile> file;
  if (Rc rc = PooledFile::Open(path, true, true, &file); rc != Rc::kOk) return rc;
  const uint32_t first = FirstNode(members.size());
  const std::array<uint8_t, 4> version = CollatorVersion();
  std::vector<FileHeader> heads;
  std::vector<uint8_t> bytes(first, 0);
  for (size_t k = 0; k < members.size(); ++k) {
    FileHeader h;
    // As in data files, numrec is the offset of the last byte in use. Here that is the end of the
    // header area, so the first NewNode lands exactly on the first node position.
    h.numrec = first - 1;
    h.phyrec = h.numrec;
    h.clstyp = 1;
    h.length = members[k].key_length;
    h.ktype = 0;
    h.autodup = 1;
    // The first header tells how many members follow it, and Open reads nmem + 1 headers on the
    // strength of it.
    h.nmem = k == 0 ? static_cast<uint16_t>(members.size() - 1) : 0;
    h.kmem = static_cast<uint16_t>(k);
    h.hdrpos = static_cast<uint32_t>(kHeaderSize * k);
    h.defrel = kIndexDefrel;
    // The bytes of a node that whole entries can fill; the remainder at the end, smaller than an
    // entry, stays unused.
    const uint16_t room = static_cast<uint16_t>(Capacity(h.length) * (h.length + 4u));
    h.maxkbl = room;
    h.maxkbn = room;
    if (members[k].collated) std::copy(version.begin(), version.end(), h.cretrn);
    EncodeHeader(h, std::span<uint8_t, kHeaderSize>(bytes.data() + h.hdrpos, kHeaderSize));
    heads.push_back(h);
  }
  if (Rc rc = file->Write(0, bytes); rc != Rc::kOk) {
    ::unlink(path.c_str());
    return rc;
  }
  std::unique_ptr<IndexFile> x(new IndexFile(std::move(file), std::move(heads), first));
  x->writable_ = true;
  *out = std::move(x);
  return Rc::kOk;
}

Rc IndexFile::Open(const std::string& path, bool writable, std::unique_ptr<IndexFile>* out) {
  std::unique_ptr<PooledFile> file;
  if (Rc rc = PooledFile::Open(path, writable, false, &file); rc != Rc::kOk) return rc;
  std::array<uint8_t, kHeaderSize> bytes;
  if (Rc rc = file->Read(0, bytes); rc != Rc::kOk) return rc;
  const FileHeader h0 = DecodeHeader(bytes);
  if (h0.verson != kFormatVersion) return Rc::kVersion;
  const size_t n = size_t{h0.nmem} + 1;
  if (h0.clstyp != 1 || h0.kmem != 0 || n > kMaxMembers) return Rc::kCorrupt;
  const uint64_t first = FirstNode(n);
  const uint64_t numrec = h0.numrec;
  // The nodes in use must fill the space from the first node to numrec exactly and lie within the
  // file. With one member and numrec 12287 that is (12288 - 4096) / 4096 = 2 nodes.
  if (numrec + 1 < first || (numrec + 1 - first) % kNodeSize != 0 || numrec + 1 > file->size())
    return Rc::kCorrupt;
  std::vector<FileHeader> heads;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0) {
      if (Rc rc = file->Read(kHeaderSize * k, bytes); rc != Rc::kOk) return rc;
    }
    const FileHeader h = DecodeHeader(bytes);
    if (h.verson != kFormatVersion) return Rc::kVersion;
    if (h.clstyp != 1 || h.kmem != k || h.length <= kKeySuffix || h.length > kMaxKeyLength)
      return Rc::kCorrupt;
    // Root 0 stands for a member without keys. Any other root must be on a node boundary and end
    // no later than numrec.
    if (h.root != 0 && (h.root < first || (h.root - first) % kNodeSize != 0 ||
                        uint64_t{h.root} + kNodeSize - 1 > numrec))
      return Rc::kCorrupt;
    heads.push_back(h);
  }
  const uint64_t size = file->size();
  std::unique_ptr<IndexFile> x(new IndexFile(std::move(file), std::move(heads), size));
  x->writable_ = writable;
  *out = std::move(x);
  return Rc::kOk;
}

// Collation keys from another collator version may sort differently, so comparing new keys with
// stored ones could take the wrong path. Find and AddKey ask this before they compare; walking the
// leaf chain needs no comparison and goes without it.
Rc IndexFile::CheckCollator(int member) const {
  if (!collated(member)) return Rc::kOk;
  const std::array<uint8_t, 4> v = CollatorVersion();
  return std::equal(v.begin(), v.end(), heads_[member].cretrn) ? Rc::kOk : Rc::kCollation;
}

// Yields a pointer into cache_, valid until the cache is cleared, as Find, AddKey and Rollback may
// do. The range is checked against heads_[0], the one header NewNode keeps up to date between
// commits.
Rc IndexFile::LoadNode(int member, uint32_t pos, Node** out) {
  const uint64_t first = first_node();
  if (pos < first || (pos - first) % kNodeSize != 0 ||
      uint64_t{pos} + kNodeSize - 1 > heads_[0].numrec)
    return Rc::kCorrupt;
  auto it = cache_.find(pos);
  if (it == cache_.end()) {
    Node node;
    node.bytes.resize(kNodeSize);
    if (Rc rc = file_->Read(pos, node.bytes); rc != Rc::kOk) return rc;
    it = cache_.emplace(pos, std::move(node)).first;
  }
  const NodeView v{it->second.bytes, heads_[member].length};
  // A node of another member, or one that claims more entries than it can hold.
  if (v.b[16] != member || v.b[17] > 1 || v.nkv() > capacity(member) || (!v.leaf() && v.nkv() == 0))
    return Rc::kCorrupt;
  *out = &it->second;
  return Rc::kOk;
}

// Must be called before a node is edited, since it saves the bytes as they are now. The first copy
// since the last commit is kept, and later calls leave it alone. Nodes past the committed size
// need no copy: Rollback cuts the file back to that size.
Rc IndexFile::MutableNode(int member, uint32_t pos, Node** out) {
  if (Rc rc = LoadNode(member, pos, out); rc != Rc::kOk) return rc;
  if (uint64_t{pos} + kNodeSize <= committed_size_ && undo_.count(pos) == 0)
    undo_.emplace(pos, (*out)->bytes);
  (*out)->dirty = true;
  return Rc::kOk;
}

// Takes the next 4096 bytes after numrec, for example 4096 to 8191 when numrec is 4095. The node
// exists in the cache alone until FlushDirty writes it, and starts out zeroed, so it has no
// entries and no neighbours.
Rc IndexFile::NewNode(int member, bool leaf, uint32_t* pos, Node** out) {
  FileHeader& h = heads_[0];
  const uint64_t at = uint64_t{h.numrec} + 1;
  if (at + kNodeSize - 1 > UINT32_MAX) return Rc::kArgument;
  h.numrec = static_cast<uint32_t>(at + kNodeSize - 1);
  while (h.phyrec < h.numrec) h.phyrec += kExtensionSize;
  Node node;
  node.bytes.assign(kNodeSize, 0);
  node.bytes[16] = static_cast<uint8_t>(member);
  node.bytes[17] = leaf ? 1 : 0;
  node.dirty = true;
  *pos = static_cast<uint32_t>(at);
  *out = &cache_.insert_or_assign(*pos, std::move(node)).first->second;
  return Rc::kOk;
}

// Copies the record position and the key into the cursor, so both outlive the cached node. The
// cursor itself names a leaf and an entry number, not a key: an insert into that leaf can change
// which entry it stands on.
Rc IndexFile::Fill(int member, KeyCursor* at) {
  Node* node = nullptr;
  if (Rc rc = LoadNode(member, at->node, &node); rc != Rc::kOk) return rc;
  const NodeView v{node->bytes, heads_[member].length};
  if (!v.leaf() || at->entry >= v.nkv()) return Rc::kCorrupt;
  at->record = v.pointer(at->entry);
  const auto key = v.key(at->entry);
  at->key.assign(key.begin(), key.end());
  return Rc::kOk;
}

// Finds the first entry at or after the key, or strictly after it when upper is set. Inner nodes
// are passed the same way in both cases; the difference is made in the leaf.
Rc IndexFile::Descend(int member, std::span<const uint8_t> key, bool upper, KeyCursor* at) {
  uint32_t pos = heads_[member].root;
  if (pos == 0) return Rc::kNotFound;
  for (int depth = 0;; ++depth) {
    // A child pointer that leads back up the tree would otherwise keep this loop running for good.
    if (depth > kMaxDepth) return Rc::kCorrupt;
    Node* node = nullptr;
    if (Rc rc = LoadNode(member, pos, &node); rc != Rc::kOk) return rc;
    const NodeView v{node->bytes, heads_[member].length};
    if (!v.leaf()) {
      pos = v.pointer(ChildFor(v, key));
      continue;
    }
    const size_t i = Bound(v, key, upper);
    if (i < v.nkv()) {
      at->node = pos;
      at->entry = static_cast<uint16_t>(i);
      return Fill(member, at);
    }
    // Past this leaf's last key: the first key of the next leaf.
    at->node = pos;
    // Stand on the last entry of this leaf so that Next finds nothing more here and moves along
    // the chain. The key can fall between two leaves: it is above the last entry here but below
    // the first key of the neighbour.
    at->entry = static_cast<uint16_t>(v.nkv() == 0 ? 0 : v.nkv() - 1);
    if (v.nkv() == 0) return Rc::kNotFound;
    return Next(member, at);
  }
}

// Follows the first or last child all the way down without comparing keys, so it works whatever
// collator version the member has.
Rc IndexFile::Edge(int member, bool last, KeyCursor* at) {
  uint32_t pos = heads_[member].root;
  if (pos == 0) return Rc::kNotFound;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return Rc::kCorrupt;
    Node* node = nullptr;
    if (Rc rc = LoadNode(member, pos, &node); rc != Rc::kOk) return rc;
    const NodeView v{node->bytes, heads_[member].length};
    if (v.nkv() == 0) return Rc::kNotFound;
    const size_t i = last ? v.nkv() - 1 : 0;
    if (!v.leaf()) {
      pos = v.pointer(i);
      continue;
    }
    at->node = pos;
    at->entry = static_cast<uint16_t>(i);
    return Fill(member, at);
  }
}

Rc IndexFile::Find(int member, Seek how, std::span<const uint8_t> value, KeyCursor* at) {
  if (member < 0 || member >= members()) return Rc::kArgument;
  // Pointers into the cache are not held across calls, and a read-only file has no dirty nodes, so
  // it can be dropped whole. With a writable file this would lose changes; there AddKey trims the
  // cache after flushing it.
  if (!writable_ && cache_.size() > kCacheNodes) cache_.clear();
  if (how == Seek::kFirst || how == Seek::kLast) return Edge(member, how == Seek::kLast, at);
  if (Rc rc = CheckCollator(member); rc != Rc::kOk) return rc;
  const uint16_t kl = heads_[member].length;
  if (value.size() != size_t{kl} - kKeySuffix) return Rc::kMismatch;
  std::vector<uint8_t> key(value.begin(), value.end());
  // The caller gives the value without the record number, and the padding places the search before
  // or after all the entries that share this value. Zeros sort no later than any record number and
  // 0xFF bytes no earlier, so kGreater skips every duplicate and kGreaterEqual starts at the first
  // one.
  const bool high = how == Seek::kGreater || how == Seek::kLessEqual;
  key.resize(kl, high ? 0xFF : 0x00);
  switch (how) {
    case Seek::kGreaterEqual:
      return Descend(member, key, false, at);
    case Seek::kGreater:
      return Descend(member, key, true, at);
    case Seek::kLessEqual:
    case Seek::kLess: {
      // Finds the first entry beyond the wanted range and steps back one. For values 10, 20, 20,
      // 30, kLessEqual on 20 descends to 30 and returns the second 20, while kLess descends to the
      // first 20 and returns 10.
      const Rc rc = Descend(member, key, how == Seek::kLessEqual, at);
      // Nothing lies beyond the range, so the answer is the last key of the member, or kNotFound
      // from Edge if there are no keys.
      if (rc == Rc::kNotFound) return Edge(member, true, at);
      if (rc != Rc::kOk) return rc;
      return Prev(member, at);
    }
    default:
      return Rc::kArgument;
  }
}

Rc IndexFile::Next(int member, KeyCursor* at) {
  if (member < 0 || member >= members()) return Rc::kArgument;
  Node* node = nullptr;
  if (Rc rc = LoadNode(member, at->node, &node); rc != Rc::kOk) return rc;
  NodeView v{node->bytes, heads_[member].length};
  if (!v.leaf()) return Rc::kCorrupt;
  if (at->entry + 1u < v.nkv()) {
    ++at->entry;
    return Fill(member, at);
  }
  // Empty leaves are passed over; a chain longer than the file has nodes runs in a circle.
  const uint64_t nodes = (uint64_t{heads_[0].numrec} + 1 - first_node()) / kNodeSize;
  for (uint64_t steps = 0; steps <= nodes; ++steps) {
    const uint32_t next = v.sucesr();
    if (next == 0) return Rc::kNotFound;
    if (Rc rc = LoadNode(member, next, &node); rc != Rc::kOk) return rc;
    v = NodeView{node->bytes, heads_[member].length};
    if (!v.leaf()) return Rc::kCorrupt;
    if (v.nkv() > 0) {
      at->node = next;
      at->entry = 0;
      return Fill(member, at);
    }
  }
  return Rc::kCorrupt;
}

// The mirror of Next over predsr. The cursor moves only once an entry has been found, so after
// kNotFound it still stands on the first key.
Rc IndexFile::Prev(int member, KeyCursor* at) {
  if (member < 0 || member >= members()) return Rc::kArgument;
  Node* node = nullptr;
  if (Rc rc = LoadNode(member, at->node, &node); rc != Rc::kOk) return rc;
  NodeView v{node->bytes, heads_[member].length};
  if (!v.leaf()) return Rc::kCorrupt;
  if (at->entry > 0) {
    --at->entry;
    return Fill(member, at);
  }
  const uint64_t nodes = (uint64_t{heads_[0].numrec} + 1 - first_node()) / kNodeSize;
  for (uint64_t steps = 0; steps <= nodes; ++steps) {
    const uint32_t prev = v.predsr();
    if (prev == 0) return Rc::kNotFound;
    if (Rc rc = LoadNode(member, prev, &node); rc != Rc::kOk) return rc;
    v = NodeView{node->bytes, heads_[member].length};
    if (!v.leaf()) return Rc::kCorrupt;
    if (v.nkv() > 0) {
      at->node = prev;
      at->entry = static_cast<uint16_t>(v.nkv() - 1);
      return Fill(member, at);
    }
  }
  return Rc::kCorrupt;
}

Rc IndexFile::AddKey(int member, std::span<const uint8_t> value, uint32_t record) {
  if (!writable_) return Rc::kIo;
  if (member < 0 || member >= members()) return Rc::kArgument;
  if (Rc rc = CheckCollator(member); rc != Rc::kOk) return rc;
  const uint16_t kl = heads_[member].length;
  if (value.size() != size_t{kl} - kKeySuffix) return Rc::kMismatch;
  // Done before any node pointer is taken, because clearing invalidates them. The flush puts
  // uncommitted nodes into the file, which Rollback can reverse through undo_ and the committed
  // size; if it fails, the cache is kept with its dirty nodes.
  if (cache_.size() > kCacheNodes) {
    if (Rc rc = FlushDirty(); rc != Rc::kOk) return rc;
    cache_.clear();
  }
  std::vector<uint8_t> key(value.begin(), value.end());
  key.resize(kl);
  // The record number makes equal values distinct keys and sorts them by record position.
  PutBe32(key, kl - kKeySuffix, record);
  FileHeader& h = heads_[member];

  if (h.root == 0) {
    uint32_t pos = 0;
    Node* node = nullptr;
    if (Rc rc = NewNode(member, true, &pos, &node); rc != Rc::kOk) return rc;
    NodeView v{node->bytes, kl};
    v.put(0, record, key);
    v.set_nkv(1);
    h.root = pos;
    ++h.nument;
    return Rc::kOk;
  }

  std::vector<std::pair<uint32_t, uint16_t>> path;
  uint32_t pos = h.root;
  Node* node = nullptr;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxDepth) return Rc::kCorrupt;
    if (Rc rc = LoadNode(member, pos, &node); rc != Rc::kOk) return rc;
    const NodeView v{node->bytes, kl};
    if (v.leaf()) break;
    const size_t i = ChildFor(v, key);
    // Remember the child taken at each level: if the leaf splits, InsertAbove puts the new
    // neighbour right after that child.
    path.emplace_back(pos, static_cast<uint16_t>(i));
    pos = v.pointer(i);
  }
  if (Rc rc = MutableNode(member, pos, &node); rc != Rc::kOk) return rc;
  NodeView left{node->bytes, kl};
  const size_t i = Bound(left, key, false);
  // The key includes the record number, so this refuses the same value for the same record, not
  // duplicates of a value.
  if (i < left.nkv() && Compare(left.key(i), key) == 0) return Rc::kArgument;
  const uint16_t cap = capacity(member);
  if (left.nkv() < cap) {
    left.open_gap(i);
    left.put(i, record, key);
    left.set_nkv(static_cast<uint16_t>(left.nkv() + 1));
    ++h.nument;
    return Rc::kOk;
  }

  // A full leaf: split it. A key past its end (the way loads mostly arrive) starts a new
  // leaf on its own, so leaves filled in order stay full.
  uint32_t rpos = 0;
  std::vector<uint8_t> sep;
  if (Rc rc = Split(member, true, pos, i, record, key, &rpos, &sep); rc != Rc::kOk) return rc;
  ++h.nument;
  return InsertAbove(member, path, std::move(sep), rpos);
}

// Moves the upper part of a full node into a new right neighbour, adds the new entry to one of the
// two, and returns the right node's position and first key for the level above. It serves leaves
// and inner nodes alike. The pointer to the left node is used after NewNode has added to cache_,
// so the cache must not move its nodes on insertion.
Rc IndexFile::Split(int member, bool leaf, uint32_t pos, size_t i, uint32_t pointer,
                    std::span<const uint8_t> key, uint32_t* right_pos, std::vector<uint8_t>* sep) {
  const uint16_t kl = heads_[member].length;
  Node* node = nullptr;
  if (Rc rc = MutableNode(member, pos, &node); rc != Rc::kOk) return rc;
  NodeView left{node->bytes, kl};
  uint32_t rpos = 0;
  Node* rnode = nullptr;
  if (Rc rc = NewNode(member, leaf, &rpos, &rnode); rc != Rc::kOk) return rc;
  NodeView right{rnode->bytes, kl};
  const size_t n = left.nkv();
  // With 4 entries and i = 4 nothing moves, and the right node gets just the new entry. With i = 1
  // or i = 2 entries 2 and 3 move and the new one goes left, giving 3 and 2. With i = 3 it goes
  // right at place 1, giving 2 and 3.
  const size_t mid = i == n ? n : n / 2;
  std::memcpy(right.b.data() + right.at(0), left.b.data() + left.at(mid),
              (n - mid) * left.entry_size());
  // Both counts must be set before open_gap, which shifts as many entries as the count says.
  right.set_nkv(static_cast<uint16_t>(n - mid));
  left.set_nkv(static_cast<uint16_t>(mid));
  NodeView& into = i <= mid && mid != n ? left : right;
  const size_t at = &into == &left ? i : i - mid;
  into.open_gap(at);
  into.put(at, pointer, key);
  into.set_nkv(static_cast<uint16_t>(into.nkv() + 1));
  const uint32_t after = left.sucesr();
  right.set_sucesr(after);
  right.set_predsr(pos);
  left.set_sucesr(rpos);
  // The old right neighbour must point back to the new node, or Prev would step over it. It goes
  // through MutableNode as well, so that Rollback restores its link.
  if (after != 0) {
    Node* next = nullptr;
    if (Rc rc = MutableNode(member, after, &next); rc != Rc::kOk) return rc;
    NodeView{next->bytes, kl}.set_predsr(rpos);
  }
  // Read after the insert, since the new entry may itself be the first one on the right.
  const auto k = right.key(0);
  sep->assign(k.begin(), k.end());
  *right_pos = rpos;
  return Rc::kOk;
}

// Carries a split upwards: each round adds the separator and the right node to the parent, and
// goes on with the parent's own split if that was full. It ends at a parent with room or with a
// new root. The path is used up from its end, lowest inner node first.
Rc IndexFile::InsertAbove(int member, std::vector<std::pair<uint32_t, uint16_t>>& path,
                          std::vector<uint8_t> sep, uint32_t right_pos) {
  const uint16_t kl = heads_[member].length;
  const uint16_t cap = capacity(member);
  while (true) {
    if (path.empty()) {
      // The root split: a new root over the old one and its new neighbour.
      const uint32_t old_root = heads_[member].root;
      Node* old = nullptr;
      if (Rc rc = LoadNode(member, old_root, &old); rc != Rc::kOk) return rc;
      const std::vector<uint8_t> first(NodeView{old->bytes, kl}.key(0).begin(),
                                       NodeView{old->bytes, kl}.key(0).end());
      uint32_t pos = 0;
      Node* node = nullptr;
      if (Rc rc = NewNode(member, false, &pos, &node); rc != Rc::kOk) return rc;
      NodeView v{node->bytes, kl};
      // The old root's first key fills entry 0 for completeness of the entry; searches are decided
      // by the separator in entry 1.
      v.put(0, old_root, first);
      v.put(1, right_pos, sep);
      v.set_nkv(2);
      heads_[member].root = pos;
      return Rc::kOk;
    }
    const auto [ppos, ci] = path.back();
    path.pop_back();
    Node* node = nullptr;
    if (Rc rc = MutableNode(member, ppos, &node); rc != Rc::kOk) return rc;
    NodeView left{node->bytes, kl};
    // The new node holds the upper part of child ci, so its entry belongs directly behind that
    // child.
    const size_t i = size_t{ci} + 1;
    if (left.nkv() < cap) {
      left.open_gap(i);
      left.put(i, right_pos, sep);
      left.set_nkv(static_cast<uint16_t>(left.nkv() + 1));
      return Rc::kOk;
    }
    uint32_t rpos = 0;
    std::vector<uint8_t> next_sep;
    if (Rc rc = Split(member, false, ppos, i, right_pos, sep, &rpos, &next_sep); rc != Rc::kOk)
      return rc;
    sep = std::move(next_sep);
    right_pos = rpos;
  }
}

// Stops at the first failed write; the nodes not yet written keep their dirty mark, so calling it
// again resumes with them.
Rc IndexFile::FlushDirty() {
  for (auto& [pos, node] : cache_) {
    if (!node.dirty) continue;
    if (Rc rc = file_->Write(pos, node.bytes); rc != Rc::kOk) return rc;
    node.dirty = false;
  }
  return Rc::kOk;
}

// Nodes are written first, then the file is extended to its reserved end, and the headers with the
// new roots go last, so they are not written when an earlier step fails. The cache is kept, as its
// nodes now match the file.
Rc IndexFile::Commit() {
  if (!writable_) return Rc::kIo;
  if (Rc rc = FlushDirty(); rc != Rc::kOk) return rc;
  const FileHeader& h0 = heads_[0];
  if (file_->size() < uint64_t{h0.phyrec} + 1) {
    if (Rc rc = file_->Truncate(uint64_t{h0.phyrec} + 1); rc != Rc::kOk) return rc;
  }
  std::vector<uint8_t> bytes(kHeaderSize * heads_.size());
  for (size_t k = 0; k < heads_.size(); ++k) {
    FileHeader h = heads_[k];
    // The file's ends are the file's, whichever member's header they are read from.
    h.numrec = h0.numrec;
    // Between commits NewNode moves the ends in the first header alone, so the others are brought
    // into line here.
    h.phyrec = h0.phyrec;
    heads_[k] = h;
    EncodeHeader(h, std::span<uint8_t, kHeaderSize>(bytes.data() + kHeaderSize * k, kHeaderSize));
  }
  if (Rc rc = file_->Write(0, bytes); rc != Rc::kOk) return rc;
  committed_ = heads_;
  committed_size_ = file_->size();
  undo_.clear();
  return Rc::kOk;
}

// Puts back the saved nodes, drops the cache, which may hold uncommitted changes, cuts the file to
// its committed size and restores the headers with their roots and counts. A failed step does not
// stop the rest; the last error is returned.
Rc IndexFile::Rollback() {
  if (!writable_) return Rc::kOk;
  Rc result = Rc::kOk;
  for (const auto& [pos, bytes] : undo_)
    if (Rc rc = file_->Write(pos, bytes); rc != Rc::kOk) result = rc;
  undo_.clear();
  cache_.clear();
  if (file_->size() != committed_size_) {
    if (Rc rc = file_->Truncate(committed_size_); rc != Rc::kOk) result = rc;
  }
  heads_ = committed_;
  return result;
}

}  // namespace vek::sadb::isam
