#include "osx/URLConnectionTransfer.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "osx/CertificateAuthorities.h"
#include "osx/CurlLibrary.h"
#include "osx/URLConnection.h"
#include "osx/URLConnectionErrors.h"

namespace osx {

namespace {

static_assert(CURL_ERROR_SIZE <= 256, "the error text buffer is too small for libcurl");

constexpr long kMaxRedirects = 16;
constexpr long kBufferSize = 256 * 1024;
constexpr double kDefaultTimeoutSeconds = 60.0;
constexpr int kLongestPollMs = 500;

CURL* easy(void* handle) { return static_cast<CURL*>(handle); }
CURLM* multi(void* handle) { return static_cast<CURLM*>(handle); }

size_t writeBody(char* bytes, size_t size, size_t count, void* transfer) {
  // libcurl treats any count other than the one it offered as a failure and ends the transfer;
  // onBody and onHeader return 0 for that purpose.
  return static_cast<URLConnectionTransfer*>(transfer)->onBody(bytes, size * count);
}

size_t readHeader(char* bytes, size_t size, size_t count, void* transfer) {
  return static_cast<URLConnectionTransfer*>(transfer)->onHeader(bytes, size * count);
}

int progress(void* transfer, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  // Bytes in both directions are added up, so a long upload also counts as activity. Returning 0
  // lets the transfer go on.
  static_cast<URLConnectionTransfer*>(transfer)->onMoved(dlnow + ulnow);
  return 0;
}

bool startsWith(const std::string& url, const char* prefix) {
  return strncasecmp(url.c_str(), prefix, strlen(prefix)) == 0;
}

bool hasWebScheme(const std::string& url) {
  return startsWith(url, "http://") || startsWith(url, "https://");
}

curl_slist* headerList(const URLRequest& request, const CurlLibrary& curl) {
  curl_slist* list = nullptr;
  for (const auto& [field, value] : request.allHTTPHeaderFields()) {
    // "Field;" sends a field with an empty value; "Field:" would remove it.
    std::string line = value.empty() ? field + ";" : field + ": " + value;
    list = curl.slist_append(list, line.c_str());
  }
  // A field name with nothing after the colon removes libcurl's own header. Without "Expect:
  // 100-continue" the body is sent without first waiting for the server's consent.
  if (!request.httpBody().empty()) list = curl.slist_append(list, "Expect:");
  // A part of a resource is asked for as stored, never re-encoded: the
  // offsets must count the bytes that end up on disk.
  if (!request.valueForHTTPHeaderField("Range").empty() &&
      request.valueForHTTPHeaderField("Accept-Encoding").empty()) {
    list = curl.slist_append(list, "Accept-Encoding: identity");
  }
  return list;
}

std::chrono::steady_clock::duration idleLimit(double seconds) {
  // Written as a negation so that NaN, like zero and negative values, takes the default.
  if (!(seconds > 0)) seconds = kDefaultTimeoutSeconds;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

URLConnectionTransfer::URLConnectionTransfer(const URLRequest& request,
                                             URLConnectionDelegate& delegate, URLConnection& owner)
    : mCurl(CurlLibrary::current()), mRequest(request), mDelegate(&delegate), mOwner(&owner) {
  if (mCurl.loaded()) {
    mEasy = mCurl.easy_init();
    mMulti = mCurl.multi_init();
  }
  mIdleLimit = idleLimit(request.timeoutInterval());
}

URLConnectionTransfer::~URLConnectionTransfer() {
  if (mMulti) mCurl.multi_cleanup(multi(mMulti));
  if (mEasy) mCurl.easy_cleanup(easy(mEasy));
}

void URLConnectionTransfer::run() {
  if (!beginRun()) return;
  // The last message goes out before endRun, so waitUntilStopped cannot return on another thread
  // while the delegate is still being called. A transfer refused by beginRun sends no message at
  // all.
  deliverEnd(perform());
  endRun();
}

void URLConnectionTransfer::cancel() {
  {
    // Waits for a message being delivered on another thread. The gate is recursive, so a delegate
    // may cancel from inside its own message without deadlock.
    fw::RecursiveMutexLock gate(mGate);
    mCancelled = true;
  }
  // Ends a multi_poll in progress at once; otherwise drive would notice the cancel only when its
  // poll ran out, up to kLongestPollMs later.
  if (mMulti) mCurl.multi_wakeup(multi(mMulti));
}

void URLConnectionTransfer::waitUntilStopped() {
  fw::MutexLock lock(mStateMutex);
  // The running thread would otherwise wait for itself to finish.
  if (mRunThread == std::this_thread::get_id()) return;
  while (mRunning) mStopped.wait(mStateMutex);
}

bool URLConnectionTransfer::beginRun() {
  fw::MutexLock lock(mStateMutex);
  // A cancel that comes before the queue reaches the operation leaves nothing to run, and a
  // transfer runs at most once.
  if (mCancelled || mRan) return false;
  mRan = true;
  mRunning = true;
  mRunThread = std::this_thread::get_id();
  return true;
}

void URLConnectionTransfer::endRun() {
  {
    fw::MutexLock lock(mStateMutex);
    mRunning = false;
  }
  mStopped.notifyAll();
}

size_t URLConnectionTransfer::onBody(const char* bytes, size_t length) {
  onActivity();
  // The response is announced with the first body bytes, not with the headers, because redirects
  // bring header blocks of their own while libcurl passes on only the final response's body.
  if (!deliverResponse()) return 0;
  // libcurl decodes before this callback, so the limit applies to decoded bytes. With a limit of
  // 100, chunks of 60 and 50 make 110: the first is delivered, the second is not.
  mBodyBytes += length;
  if (mBodyBytes > mRequest.maxBodyBytes()) {
    failWith(URLErrorDataLengthExceedsMaximum,
             "body longer than " + std::to_string(mRequest.maxBodyBytes()) + " bytes");
    return 0;
  }
  return deliverDataMessage(bytes, length) ? length : 0;  // a short count stops curl
}

// A header block whose status line is not a real status ends the transfer
// before any message about it goes out.
size_t URLConnectionTransfer::onHeader(const char* bytes, size_t length) {
  onActivity();
  mHeaderEnded = mHeaders.addLine(bytes, length);
  if (!mHeaderEnded) return length;
  if (mHeaders.statusValid()) return length;
  failWith(URLErrorBadServerResponse, "invalid status line \"" + mHeaders.statusLine() + "\"");
  return 0;
}

void URLConnectionTransfer::onActivity() {
  mLastActivity = Clock::now();
  // The window for the floor check opens once, when the first header or body data arrives.
  // Connecting and waiting for the answer are therefore bound by the idle limit alone.
  if (mWindowOpen) return;
  mWindowOpen = true;
  mWindowStart = mLastActivity;
  mWindowBytes = mBytesMoved;
}

void URLConnectionTransfer::onMoved(int64_t bytes) {
  // libcurl also calls the progress callback when nothing has moved. Counting such calls as
  // activity would keep the idle limit from ever being reached.
  if (bytes == mBytesMoved) return;
  mBytesMoved = bytes;
  mLastActivity = Clock::now();
}

void URLConnectionTransfer::failWith(int code, const std::string& description) {
  // The first failure is kept, as later ones tend to follow from it.
  if (!mOwnError) mOwnError = URLError{code, description};
}

// Address, allowed schemes, redirects and TLS; false when libcurl refuses
// the scheme restriction. From an https address only https redirects are
// followed.
bool URLConnectionTransfer::configure(curl_slist*& headers) {
  CURL* h = easy(mEasy);
  const char* redirects = startsWith(mRequest.url(), "https://") ? "https" : "http,https";
  bool ok = mCurl.easy_setopt(h, CURLOPT_URL, mRequest.url().c_str()) == CURLE_OK &&
            mCurl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            mCurl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirects) == CURLE_OK;
  mCurl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  mCurl.easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  mCurl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  mCurl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  mCurl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  trustExtraAuthorities();
  mCurl.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
  mCurl.easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
  mCurl.easy_setopt(h, CURLOPT_ERRORBUFFER, mErrorText);
  headers = headerList(mRequest, mCurl);
  mCurl.easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  setCallbacks();
  setMethodAndBody();
  return ok;
}

// Adds the compiled-in and the request's certificate authorities to the
// system's store (see CertificateAuthorities): libcurl's default bundle,
// then the extras, in one bundle in memory; libcurl's CA folder stays.
// A libcurl that takes no bundle from memory is given the request's file
// in place of its bundle instead, as is a file that cannot be read (so that
// libcurl fails the transfer naming it).
void URLConnectionTransfer::trustExtraAuthorities() {
  CURL* h = easy(mEasy);
  char* systemBundle = nullptr;
  if (mCurl.easy_getinfo(h, CURLINFO_CAINFO, &systemBundle) != CURLE_OK || systemBundle == nullptr)
    systemBundle = const_cast<char*>(CertificateAuthorities::kDebianBundle);
  CertificateAuthorities::Bundle bundle =
      CertificateAuthorities::combined(systemBundle, mRequest.caCertFile());
  if (!bundle.needed) return;
  if (!bundle.unreadable) {
    curl_blob blob{bundle.pem.data(), bundle.pem.size(), CURL_BLOB_COPY};
    if (mCurl.easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK) return;
  }
  if (!mRequest.caCertFile().empty())
    mCurl.easy_setopt(h, CURLOPT_CAINFO, mRequest.caCertFile().c_str());
}

void URLConnectionTransfer::setCallbacks() {
  CURL* h = easy(mEasy);
  mCurl.easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  mCurl.easy_setopt(h, CURLOPT_WRITEDATA, this);
  mCurl.easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
  mCurl.easy_setopt(h, CURLOPT_HEADERDATA, this);
  mCurl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progress);
  mCurl.easy_setopt(h, CURLOPT_XFERINFODATA, this);
  // libcurl calls the progress function only when this option is 0.
  mCurl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

void URLConnectionTransfer::setMethodAndBody() {
  CURL* h = easy(mEasy);
  const std::string& method = mRequest.httpMethod();
  const std::string& body = mRequest.httpBody();
  if (!body.empty() || method == "POST") {
    // Must come before COPYPOSTFIELDS, which copies this many bytes. Without a size libcurl would
    // measure the text itself and cut a body at its first zero byte.
    mCurl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    mCurl.easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // The POST options make libcurl send the body; this changes only the method name, for example
    // to PUT.
    if (method != "POST") mCurl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method.empty() || method == "GET") {
    mCurl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // A custom method name alone would leave libcurl waiting for a body that a HEAD response never
    // has.
    mCurl.easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    mCurl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// Runs the transfer to its end; answers a CURLcode.
int URLConnectionTransfer::perform() {
  if (!mCurl.loaded()) {
    failWith(URLErrorUnknown, "libcurl could not be loaded: " + mCurl.failure);
    return CURLE_FAILED_INIT;
  }
  if (!mEasy || !mMulti) return CURLE_FAILED_INIT;
  if (mRequest.url().empty()) return CURLE_URL_MALFORMAT;
  // libcurl would guess a scheme for an address such as "example.org/x"; here it is refused before
  // any connection is made.
  if (!hasWebScheme(mRequest.url())) return CURLE_UNSUPPORTED_PROTOCOL;
  curl_slist* headers = nullptr;
  bool configured = configure(headers);
  CURLcode result = configured ? CURLE_OK : CURLE_UNSUPPORTED_PROTOCOL;
  if (configured) result = static_cast<CURLcode>(drive());
  // The easy handle must not keep a pointer to the list that is freed next.
  mCurl.easy_setopt(easy(mEasy), CURLOPT_HTTPHEADER, nullptr);
  mCurl.slist_free_all(headers);
  return result;
}

// Moves the configured transfer through the multi handle until it ends, is
// cancelled, has been idle too long or moves below the floor.
int URLConnectionTransfer::drive() {
  mCurl.multi_add_handle(multi(mMulti), easy(mEasy));
  mLastActivity = Clock::now();
  // This result stands when a cancel ends the loop. deliverFailedMessage then withholds it, since
  // a cancelled transfer sends no further messages.
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  while (!mCancelled) {
    int running = 0;
    if (mCurl.multi_perform(multi(mMulti), &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (!running) {
      result = static_cast<CURLcode>(finishedResult());
      break;
    }
    // Checked after multi_perform, so bytes that have just arrived count before the transfer is
    // judged too slow.
    if (idleTooLong() || belowFloor()) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    // Returns early when a socket is ready or cancel wakes it; the time-out makes sure the checks
    // above are repeated on a quiet connection.
    mCurl.multi_poll(multi(mMulti), nullptr, 0, pollTimeoutMs(), nullptr);
  }
  mCurl.multi_remove_handle(multi(mMulti), easy(mEasy));
  return result;
}

int URLConnectionTransfer::finishedResult() {
  int left = 0;
  while (CURLMsg* msg = mCurl.multi_info_read(multi(mMulti), &left)) {
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  }
  return CURLE_GOT_NOTHING;
}

bool URLConnectionTransfer::idleTooLong() const {
  return Clock::now() - mLastActivity > mIdleLimit;
}

// Each idle time-out's worth of time since the server began to answer must
// have moved at least the floor's bytes for that time.
bool URLConnectionTransfer::belowFloor() {
  if (!mWindowOpen) return false;
  Clock::time_point now = Clock::now();
  // The floor is judged only over a full window. With the default 60 s limit the first check falls
  // due 60 s after the window opened and asks for 60 times kFloorBytesPerSecond.
  if (now - mWindowStart < mIdleLimit) return false;
  double seconds = std::chrono::duration<double>(now - mWindowStart).count();
  auto needed = static_cast<int64_t>(seconds * kFloorBytesPerSecond);
  if (mBytesMoved - mWindowBytes < needed) {
    failWith(URLErrorTimedOut, "transfer stalled: " + std::to_string(mBytesMoved - mWindowBytes) +
                                   " bytes in " + std::to_string(static_cast<int>(seconds)) +
                                   " s, under " + std::to_string(kFloorBytesPerSecond) +
                                   " bytes per second");
    return true;
  }
  // A window that passed is replaced by a new one, so an early burst cannot make up for a later
  // trickle.
  mWindowStart = now;
  mWindowBytes = mBytesMoved;
  return false;
}

int URLConnectionTransfer::pollTimeoutMs() const {
  auto left = mIdleLimit - (Clock::now() - mLastActivity);
  // The cast drops fractions, so one is added to avoid waking just before the limit. 120 ms left
  // gives 121, 30 s is capped at 500, and a limit already passed gives 1.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 1, kLongestPollMs));
}

// Delivers the final response's header once; false when the transfer must
// stop (its status is not a real one, or the delivery was cancelled).
bool URLConnectionTransfer::deliverResponse() {
  // Called for each body chunk and again at the end; later calls repeat the first outcome without
  // a second message.
  if (mResponseDelivered) return !mResponseRefused;
  mResponseDelivered = true;
  URLResponse response;
  curl_off_t length = -1;
  char* url = nullptr;
  mCurl.easy_getinfo(easy(mEasy), CURLINFO_RESPONSE_CODE, &response.statusCode);
  mCurl.easy_getinfo(easy(mEasy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  mCurl.easy_getinfo(easy(mEasy), CURLINFO_EFFECTIVE_URL, &url);
  response.allHeaderFields = mHeaders.fields();
  // Content-Length counts the encoded bytes while the delegate receives decoded ones, so for an
  // encoded body the expected length is given as -1, unknown.
  bool encoded =
      !response.valueForHTTPHeaderField("Content-Encoding").empty() &&
      strcasecmp(response.valueForHTTPHeaderField("Content-Encoding").c_str(), "identity") != 0;
  response.expectedContentLength = encoded ? -1 : length;
  if (url) response.url = url;
  if (response.statusCode < 100 || response.statusCode > 599) {
    failWith(URLErrorBadServerResponse,
             "invalid status code " + std::to_string(response.statusCode));
    mResponseRefused = true;
    return false;
  }
  // A cancel that came first counts as a refusal, which makes onBody stop libcurl.
  mResponseRefused = !deliverResponseMessage(response);
  return !mResponseRefused;
}

URLError URLConnectionTransfer::errorFor(int curlCode) const {
  // When a callback stops the transfer, libcurl knows only that it was stopped; the recorded error
  // holds the actual reason.
  if (mOwnError) return *mOwnError;
  URLError error = urlErrorForCurlCode(curlCode, mCurl);
  if (mErrorText[0] != '\0') error.description = mErrorText;
  bool unsupported = curlCode == CURLE_UNSUPPORTED_PROTOCOL;
  // libcurl names a refused scheme "Protocol ..."; with any other text the
  // code stands for an answer that is not HTTP (an HTTP/0.9 body, a status
  // code it does not take).
  bool schemeRefused = mErrorText[0] == '\0' || strncmp(mErrorText, "Protocol", 8) == 0;
  if (unsupported && !schemeRefused) {
    error.code = URLErrorBadServerResponse;
  } else if (unsupported && startsWith(mRequest.url(), "https://")) {
    // perform has already accepted the request's own scheme, so one that libcurl refuses during
    // the transfer belongs to a redirect target.
    error.code = URLErrorAppTransportSecurityRequiresSecureConnection;
    error.description = "redirect from https to another scheme refused (" + error.description + ")";
  }
  return error;
}

void URLConnectionTransfer::deliverEnd(int curlCode) {
  if (curlCode == CURLE_OK && !mOwnError && deliverResponse()) {
    deliverFinishedMessage();
    return;
  }
  // A transfer that failed after a final answer's whole header (its body
  // cut, or not decodable: libcurl decodes bodies only) still had that
  // answer: the delegate hears it first and may refuse it (an answer that
  // does not continue a resumed download). An error answer's body is not
  // the resource, and does not have to be decoded: the answer is what its
  // status says.
  long status = 0;
  const bool undecodable = curlCode == CURLE_BAD_CONTENT_ENCODING;
  if (curlCode != CURLE_OK && !mOwnError && mEasy && (mHeaderEnded || undecodable))
    mCurl.easy_getinfo(easy(mEasy), CURLINFO_RESPONSE_CODE, &status);
  const bool finalAnswer = status >= 200 && (status < 300 || status >= 400);
  // A refused answer (the delegate cancelled) drops the failure message; a
  // status deliverResponse does not take is the failure.
  if (finalAnswer && deliverResponse() && undecodable && status >= 300) {
    deliverFinishedMessage();
    return;
  }
  deliverFailedMessage(errorFor(curlCode == CURLE_OK ? CURLE_WEIRD_SERVER_REPLY : curlCode));
}

bool URLConnectionTransfer::deliverResponseMessage(const URLResponse& response) {
  fw::RecursiveMutexLock gate(mGate);
  if (mCancelled) return false;
  mDelegate->connectionDidReceiveResponse(*mOwner, response);
  return true;
}

bool URLConnectionTransfer::deliverDataMessage(const char* bytes, size_t length) {
  // The gate stays held during the delegate's call, so a cancel from another thread returns only
  // after the delegate is done with bytes.
  fw::RecursiveMutexLock gate(mGate);
  if (mCancelled) return false;
  mDelegate->connectionDidReceiveData(*mOwner, bytes, length);
  return true;
}

void URLConnectionTransfer::deliverFinishedMessage() {
  fw::RecursiveMutexLock gate(mGate);
  if (!mCancelled) mDelegate->connectionDidFinishLoading(*mOwner);
}

void URLConnectionTransfer::deliverFailedMessage(const URLError& error) {
  // mCancelled is read under the gate, so a cancel either comes first and suppresses this message
  // or waits until it has been delivered.
  fw::RecursiveMutexLock gate(mGate);
  if (!mCancelled) mDelegate->connectionDidFailWithError(*mOwner, error);
}

}  // namespace osx
