// Linked lists that travel element by element, each element followed by one word saying
// whether another comes (0) or not (1). They are walked in a loop rather than by recursion,
// so a peer that sends a long list costs memory only as its bytes arrive, never stack.
#ifndef VEK_CS_RECORDS_RECORDS_CHAIN_H_
#define VEK_CS_RECORDS_RECORDS_CHAIN_H_

#include <cstdlib>

#include "arcxdr.h"
#include "records_bounds.h"

namespace vek::records {

// Codes the list that starts at `head` (the caller's record): Body codes one element's own
// content, the `next` member links them. Decode allocates zeroed elements after the head as
// the presence words ask and ends the list at the word 1. Free mode releases every
// element's content and every element after the head, and leaves head->next null.
template <typename Node, int (*Body)(ArcXDR*, Node*)>
[[nodiscard]] int Chain(ArcXDR* xdrs, Node* head) {
  if (xdrs->x_op == ARCXDR_OP_FREE) {
    Body(xdrs, head);
    Node* p = head->next;
    head->next = nullptr;
    while (p != nullptr) {
      Body(xdrs, p);
      Node* next = p->next;
      std::free(p);
      p = next;
    }
    return 1;
  }
  for (Node* node = head;;) {
    if (!Body(xdrs, node)) return 0;
    bool more = node->next != nullptr;
    if (!PresenceWord(xdrs, &more)) return 0;
    if (!more) {
      if (xdrs->x_op == ARCXDR_OP_DECODE) node->next = nullptr;
      return 1;
    }
    if (node->next == nullptr) {
      node->next = static_cast<Node*>(std::calloc(1, sizeof(Node)));
      if (node->next == nullptr) return 0;
    }
    node = node->next;
  }
}

}  // namespace vek::records

#endif  // VEK_CS_RECORDS_RECORDS_CHAIN_H_
