#pragma once

// The transport behind an HTTPRequest, as the request owns it. The concrete
// transport of this build is HTTPRequestInternalOSX; its send, abort and
// timeout operations are ordinary members of that class, reached through
// HTTPRequest::castRequestAs.
class HTTPRequestInternal {
 public:
  virtual ~HTTPRequestInternal() = default;
};
