// The request handlers that the gateway does not offer yet, each answering that its function
// is not there. Every handler of the dispatch table is offered now.
